// What the chip programmer's window tests share: the simulated world, a
// private program folder with part files, recorded message boxes, the
// window created as the program's start creates it.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "coretest.h"
#include "fakeclock.h"
#include "programmerforms.h"
#include "programmersettings.h"
#include "guitest.h"
#include "simwindowfixture.h"
#include "libusb.h"
#include "messages.h"
#include "platform/programdir.h"
#include "platform/utils.h"
#include "world.h"

// Failures show the texts, not their code units.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace programmertest {

using coretest::GermanLocale;
using coretest::partFileText;

using Values = std::map<std::string, std::string>;

// A value as an XML attribute holds it.
inline std::string escapedAttribute(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '"': out += "&quot;"; break;
            case '\r': out += "&#13;"; break;
            case '\n': out += "&#10;"; break;
            default: out += c;
        }
    }
    return out;
}

class ProgrammerTest : public guitest::SimWindowFixture<ChipProgrammerForms> {
protected:
    ProgrammerTest() : SimWindowFixture(korvalis::DialogButton::No) {}

    void SetUp() override {
        SimWindowFixture::SetUp();
        // The settings go to a folder of the test's own, never to the real home.
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        if (previous != nullptr) previousConfigHome = previous;
        ::setenv("XDG_CONFIG_HOME", configHome.path().c_str(), 1);
        // Creating the info dialog does not wait for the processor clock.
        clock = std::make_unique<sysinfotest::FakeClock>();
        folder.write("progdata/m8.xml", partFileText({"0x1E", "0x93", "0x07"}, true, true));
        folder.write("progdata/odd.xml", partFileText({"0x1E", "0x90", "0x1E"}, true, false));
        folder.write("progdata/plain.xml", partFileText({"30", "0x95", "$0F"}, false, false));
    }
    void TearDown() override {
        SimWindowFixture::TearDown();
        clock.reset();
        if (previousConfigHome) {
            ::setenv("XDG_CONFIG_HOME", previousConfigHome->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        // A language chosen by a test must not reach the next one.
        korvalis::Messages::resetAll();
    }

    // The folder of config.xml, as the window derives it.
    std::filesystem::path settingsFolder() const {
        return korvalis::GetConfigDir(korvalis::programmersettings::kFolderName);
    }
    std::filesystem::path settingsFile() const { return settingsFolder() / "config.xml"; }

    // A settings file as the program writes it, holding only `values`.
    void writeSettings(const Values& values) {
        std::filesystem::create_directories(settingsFolder());
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CONFIG>\n  <config";
        for (const auto& [key, value] : values) {
            text += " " + key + "=\"" + escapedAttribute(value) + "\"";
        }
        text += "/>\n</CONFIG>\n";
        std::ofstream(settingsFile(), std::ios::binary) << text;
    }

    // Creates the forms as the program's start does. The probe is driven by
    // the tests, not by the clock.
    void start() {
        forms = createChipProgrammerForms();
        probeTimerRan = main().IdleTimer->isActive();
        main().IdleTimer->stop();
        main().sleepFor = [this](int ms) {
            sleeps.push_back(ms);
            transfersAtSleep = world.transfers().size();
        };
        main().show();
    }

    TfProgrammer& main() { return forms->main; }

    std::vector<QString> lines() {
        std::vector<QString> out;
        for (int i = 0; i < main().lbStatus->count(); ++i)
            out.push_back(main().lbStatus->item(i)->text());
        return out;
    }

    // The requests a board received, in order.
    std::vector<int> requests(int board) {
        std::vector<int> out;
        for (const auto& t : world.transfers(board)) out.push_back(t.request);
        return out;
    }

    int count(int board, int request) {
        const auto all = requests(board);
        return static_cast<int>(std::count(all.begin(), all.end(), request));
    }

    guitest::TempDir configHome;
    std::optional<std::string> previousConfigHome;
    std::unique_ptr<sysinfotest::FakeClock> clock;
    std::vector<int> sleeps;
    std::size_t transfersAtSleep = 0;
    bool probeTimerRan = false;
};

inline const QString kNoProgrammer = QStringLiteral("kein Programmiergerät angeschlossen");
inline const QString kNewProgrammer = QStringLiteral("neues Programmiergerät gefunden");
inline const QString kNoAccess =
    QStringLiteral("Sie besitzen keine Zugriffsrechte um auf das Korvalis zuzugreifen");
inline const QString kSeveral =
    QStringLiteral("Mehrere USBasp-Geräte angeschlossen: Programmieren gesperrt");
inline const QString kLeaveOne = QStringLiteral(
    "Es sind mehrere Geräte angeschlossen, die avrdude als USBasp öffnen würde; es nähme das "
    "erste, nicht sicher das Korvalis, dessen Controller erkannt wurde. Lassen Sie nur ein "
    "Programmiergerät angeschlossen.");
inline const QString kNoProgrammerForAvrdude = QStringLiteral(
    "Es ist kein Korvalis mit der Programmierfirmware angeschlossen; avrdude würde ein Gerät "
    "ansprechen, dessen Controller nicht erkannt wurde. Schließen Sie das Korvalis an und "
    "warten Sie, bis sein Controller erkannt ist.");

}  // namespace programmertest
