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
#include <memory>
#include <string>
#include <vector>

#include "coretest.h"
#include "programmerforms.h"
#include "guitest.h"
#include "simwindowfixture.h"
#include "libusb.h"
#include "platform/programdir.h"
#include "world.h"

namespace programmertest {

using coretest::GermanLocale;
using coretest::partFileText;

class ProgrammerTest : public guitest::SimWindowFixture<ChipProgrammerForms> {
protected:
    ProgrammerTest() : SimWindowFixture(korvalis::DialogButton::No) {}

    void SetUp() override {
        SimWindowFixture::SetUp();
        folder.write("progdata/m8.xml", partFileText({"0x1E", "0x93", "0x07"}, true, true));
        folder.write("progdata/odd.xml", partFileText({"0x1E", "0x90", "0x1E"}, true, false));
        folder.write("progdata/plain.xml", partFileText({"30", "0x95", "$0F"}, false, false));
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

    std::vector<int> sleeps;
    std::size_t transfersAtSleep = 0;
    bool probeTimerRan = false;
};

inline const QString kNoProgrammer = QStringLiteral("kein Programmiergerät angeschlossen");
inline const QString kNewProgrammer = QStringLiteral("neues Programmiergerät gefunden");
inline const QString kNoAccess =
    QStringLiteral("Sie besitzen keine Zugriffsrechte um auf das Korvalis zuzugreifen");

}  // namespace programmertest
