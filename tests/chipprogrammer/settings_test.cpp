// The chip programmer's settings: what config.xml gives the window at
// start-up, what the window writes back, and the language menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "changebits.h"
#include "gui/filenameedit.h"
#include "gui/infodialog.h"
#include "programmertest.h"
#include "translation/translations.h"

namespace {

using namespace programmertest;
namespace keys = korvalis::programmersettings;
namespace fs = std::filesystem;

using programmertest::Values;

// Reads the whole file in binary mode, so its bytes come back unchanged.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A small part with one fuse register and one lock-bit register.
const char* const kBitsPart =
    "<?xml version=\"1.0\"?>\n<part><Signature><byte>0x1E</byte><byte>0x91</byte>"
    "<byte>0x0A</byte></Signature><templates>"
    "<module class=\"FUSE\"><registers><register name=\"LOW\">"
    "<bitfield name=\"CKSEL\" text=\"Takt\" mask=\"0x0F\"/></register></registers></module>"
    "<module class=\"LOCKBIT\"><registers><register name=\"LOCKBIT\">"
    "<bitfield name=\"LB\" text=\"Sperre\" mask=\"0x03\"/></register></registers></module>"
    "</templates></part>\n";

// The helpers read what the window stored, in memory or on disk, and cycle the window as a user's
// close and a new start would.
class VarnholtSettings : public ProgrammerTest {
protected:
    // What the file on disk holds, read apart from the window.
    Values onDisk() {
        // A second store on the same folder and file reads config.xml as a new start would. Its
        // error callback does nothing, and restore must report Read.
        korvalis::SettingsStore store(settingsFolder(), "config.xml", keys::kShape, {},
                                      [](const std::string&) {});
        EXPECT_EQ(store.restore(), korvalis::SettingsStore::RestoreResult::Read);
        Values values;
        // Only keys the file holds go into the map, so a missing key is absent rather than empty.
        for (const auto& stored : keys::storedValues()) {
            if (store.contains(stored.key)) values[stored.key] = store.value(stored.key);
        }
        return values;
    }

    // Closes the window as the user does and creates the forms anew.
    void restart() {
        // close() must succeed, so the window has written its file before the forms are destroyed
        // and built anew from it.
        EXPECT_TRUE(main().close());
        forms.reset();
        start();
    }

    // Closing writes the file; with the forms destroyed, only the disk is left to read.
    void closeAndDestroy() {
        EXPECT_TRUE(main().close());
        forms.reset();
    }

    // Reads the window's settings in memory, which each box writes at once, not the file, which is
    // written on close.
    QString stored(std::string_view key) {
        return QString::fromStdString(main().settings().value(key));
    }

    std::vector<std::pair<QString, bool>> languageEntries() {
        std::vector<std::pair<QString, bool>> out;
        // Each language is a checkable menu entry; the pairs give caption and check mark in menu
        // order.
        for (QAction* entry : main().miLanguage->actions()) {
            EXPECT_TRUE(entry->isCheckable());
            out.emplace_back(entry->text(), entry->isChecked());
        }
        return out;
    }

    QAction* languageEntry(const QString& caption) {
        for (QAction* entry : main().miLanguage->actions())
            if (entry->text() == caption) return entry;
        // A missing caption fails the test and returns null.
        ADD_FAILURE() << "no entry " << caption.toStdString();
        return nullptr;
    }

    // Opens the editor behind `button` and closes it with OK.
    void editAndAccept(QToolButton* button) {
        bool shown = false;
        // The zero-delay timer fires in the event loop the editor runs while shown, so the click
        // below returns only after OK has closed it. shown records that the editor was open.
        QTimer::singleShot(0, &forms->changeBits, [&] {
            shown = forms->changeBits.isVisible();
            forms->changeBits.bOK->click();
        });
        button->click();
        EXPECT_TRUE(shown);
    }
};

TEST_F(VarnholtSettings, TheFirstStartCreatesTheFolderAndWritesEveryKeyOnClose) {
    // Each test starts with no settings folder. start creates the folder but writes no file until
    // the window closes.
    ASSERT_FALSE(fs::exists(settingsFolder()));
    start();
    EXPECT_TRUE(fs::is_directory(settingsFolder()));
    EXPECT_FALSE(fs::exists(settingsFile())) << "nothing is written before the close";
    // Without a file the window takes its designed bounds 292, 156, 347, 408, selects no part and
    // has no language.
    EXPECT_EQ(main().geometry(), QRect(292, 156, 347, 408));
    EXPECT_EQ(main().cbType->currentIndex(), -1);
    EXPECT_TRUE(main().Language.isEmpty());

    // The idle probe is started by hand, to see that closing stops it.
    main().IdleTimer->start();
    EXPECT_TRUE(main().close());
    EXPECT_FALSE(main().IdleTimer->isActive()) << "the probe stops on close";
    const Values written = onDisk();
    // Every stored key is written exactly once on the first close, the four bounds among them.
    for (const auto& stored : keys::storedValues()) {
        SCOPED_TRACE(stored.key);
        EXPECT_EQ(written.count(stored.key), 1u);
    }
    EXPECT_EQ(written.at("LEFT"), "292");
    EXPECT_EQ(written.at("TOP"), "156");
    EXPECT_EQ(written.at("WIDTH"), "347");
    EXPECT_EQ(written.at("HEIGHT"), "408");
}

// Flash and fuses are on unless the text is exactly "FALSE"; EEPROM and
// lock bits only when it is exactly "TRUE". A file edit is enabled exactly
// when its box is checked. A fuse or lock-bit box without its text can be
// neither checked nor used, whatever its key says, and the key is kept.
TEST_F(VarnholtSettings, TheFourBoxesFollowTheirExactTexts) {
    // The four flags are the expected check marks when the texts are present.
    struct Case {
        Values values;
        bool flash, eeprom, fuses, lockBits;
    };
    // Only the exact upper-case texts count. "false", "nein" and "False" leave a default-on box
    // on, and "true" or "TRUE " with a trailing blank leave a default-off box off.
    const Case cases[] = {
        {{}, true, false, true, false},
        {{{"DOWRITEFLASH", "FALSE"}}, false, false, true, false},
        {{{"DOWRITEFLASH", "false"}}, true, false, true, false},
        {{{"DOWRITEFLASH", "nein"}}, true, false, true, false},
        {{{"DOWRITEEEPROM", "TRUE"}}, true, true, true, false},
        {{{"DOWRITEEEPROM", "true"}}, true, false, true, false},
        {{{"DOWRITEFUSES", "FALSE"}, {"DOWRITELOCKBITS", "TRUE"}}, true, false, false, true},
        {{{"DOWRITEFUSES", "False"}, {"DOWRITELOCKBITS", "TRUE "}}, true, false, true, false},
    };
    // Texts tied to m8 enable the fuse and lock-bit boxes. Without them both boxes are disabled
    // and unchecked, whatever their keys say.
    const Values texts = {{"FUSES", "  LOW: 0xE1\r"},
                          {"FUSESTYPE", "m8"},
                          {"LOCKBITS", "  LOCKBIT: 0x3C\r"},
                          {"LOCKBITSTYPE", "m8"}};
    for (const Case& c : cases) {
        // Each key set is tried once with the texts and once without.
        for (bool withTexts : {true, false}) {
            SCOPED_TRACE(::testing::PrintToString(c.values) + (withTexts ? " with texts" : ""));
            Values values = c.values;
            if (withTexts) values.insert(texts.begin(), texts.end());
            writeSettings(values);
            start();
            EXPECT_EQ(main().cbProgramFlash->isChecked(), c.flash);
            EXPECT_EQ(main().feFlashFile->isEnabled(), c.flash);
            EXPECT_EQ(main().cbProgramEEPROM->isChecked(), c.eeprom);
            EXPECT_EQ(main().feEEPROMFile->isEnabled(), c.eeprom);
            EXPECT_EQ(main().cbProgramFuses->isChecked(), withTexts && c.fuses);
            EXPECT_EQ(main().cbProgramLockBits->isChecked(), withTexts && c.lockBits);
            EXPECT_EQ(main().cbProgramFuses->isEnabled(), withTexts);
            EXPECT_EQ(main().cbProgramLockBits->isEnabled(), withTexts);
            // The two keys keep exactly the stored text, or stay empty when none was stored, even
            // where a box could not follow it.
            for (const char* key : {"DOWRITEFUSES", "DOWRITELOCKBITS"}) {
                EXPECT_EQ(stored(key), QString::fromStdString(values.count(key) ? values.at(key) : ""))
                    << key;
            }
            // Destroys the forms without closing the window, ready for the next row's settings.
            forms.reset();
        }
    }
}

TEST_F(VarnholtSettings, EachBoxWritesItsKeyAtOnceAndOnlyTheMemoryBoxesMoveAnEdit) {
    start();
    // Without fuse and lock-bit texts these boxes start disabled, so they are enabled by hand to
    // be clicked.
    main().cbProgramFuses->setEnabled(true);
    main().cbProgramLockBits->setEnabled(true);
    struct Case {
        QCheckBox* box;
        std::string_view key;
        TFileNameEdit* edit;  // null: the box moves no edit
    };
    const Case cases[] = {{main().cbProgramFlash, keys::kDoWriteFlash, main().feFlashFile},
                          {main().cbProgramEEPROM, keys::kDoWriteEeprom, main().feEEPROMFile},
                          {main().cbProgramFuses, keys::kDoWriteFuses, nullptr},
                          {main().cbProgramLockBits, keys::kDoWriteLockBits, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        const bool flashEdit = main().feFlashFile->isEnabled();
        const bool eepromEdit = main().feEEPROMFile->isEnabled();
        // Each box is clicked twice, first to the opposite state and then back. Each click stores
        // TRUE or FALSE at once.
        for (bool on : {!c.box->isChecked(), c.box->isChecked()}) {
            c.box->click();
            EXPECT_EQ(c.box->isChecked(), on);
            EXPECT_EQ(stored(c.key), on ? "TRUE" : "FALSE");
            if (c.edit != nullptr) {
                EXPECT_EQ(c.edit->isEnabled(), on);
            }
        }
        // The fuse and lock-bit boxes leave both file edits as they were.
        if (c.edit == nullptr) {
            EXPECT_EQ(main().feFlashFile->isEnabled(), flashEdit);
            EXPECT_EQ(main().feEEPROMFile->isEnabled(), eepromEdit);
        }
    }
    EXPECT_FALSE(fs::exists(settingsFile())) << "the file is written on close only";
}

TEST_F(VarnholtSettings, ABoundThatIsNoNumberKeepsItsDesignedValue) {
    struct Case {
        Values values;
        QRect bounds;
    };
    // Each bound that is not a plain decimal number keeps its designed value on its own. "abc",
    // "12x", "", " 5" with its leading blank, and "3.5e2" all fall back, while "40", "420" and
    // "500" are taken.
    const Case cases[] = {
        {{{"LEFT", "abc"}, {"TOP", "abc"}, {"WIDTH", "abc"}, {"HEIGHT", "abc"}},
         {292, 156, 347, 408}},
        {{{"LEFT", "abc"}, {"TOP", "40"}, {"WIDTH", "420"}, {"HEIGHT", "12x"}},
         {292, 40, 420, 408}},
        {{{"LEFT", "10"}, {"TOP", "20"}, {"WIDTH", "400"}, {"HEIGHT", "450"}}, {10, 20, 400, 450}},
        {{{"LEFT", ""}, {"TOP", " 5"}, {"WIDTH", "3.5e2"}, {"HEIGHT", "500"}},
         {292, 156, 347, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values));
        writeSettings(c.values);
        start();
        EXPECT_EQ(main().geometry(), c.bounds);
        forms.reset();
    }
}

// The offscreen screen is 1024 x 768 and draws a frame of two pixels on
// each side; the stored bounds are those of the area inside the frame.
TEST_F(VarnholtSettings, BoundsOffTheScreenAreBroughtOntoItAndStoredSoOnClose) {
    struct Case {
        const char* name;
        Values values;
        QRect bounds;
    };
    // The inner area is at most 1024 - 4 = 1020 wide and 768 - 4 = 764 high. Height 99999 becomes
    // 764 with the top moved to 2. Left 99999 becomes 1024 - 2 - 347 = 675. Negative bounds move
    // to 2, 2, int max shrinks to the whole area, and width 5000 shrinks to 1020 at left 2.
    const Case cases[] = {
        {"height 99999", {{"HEIGHT", "99999"}}, {292, 2, 347, 764}},
        {"left 99999", {{"LEFT", "99999"}}, {675, 156, 347, 408}},
        {"far up left", {{"LEFT", "-99999"}, {"TOP", "-2147483648"}}, {2, 2, 347, 408}},
        {"int max",
         {{"LEFT", "2147483647"}, {"TOP", "2147483647"}, {"WIDTH", "2147483647"},
          {"HEIGHT", "2147483647"}},
         {2, 2, 1020, 764}},
        {"too wide, no number high", {{"TOP", "abc"}, {"WIDTH", "5000"}}, {2, 156, 1020, 408}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(c.values);
        start();
        // The whole frame, not just the inner area, must lie within the screen's available area.
        const QRect screen = main().screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(main().frameGeometry()));
        EXPECT_EQ(main().geometry(), c.bounds);
        // Closing writes the corrected bounds, so the next start needs no correction.
        closeAndDestroy();
        const Values written = onDisk();
        EXPECT_EQ(written.at("LEFT"), std::to_string(c.bounds.x()));
        EXPECT_EQ(written.at("TOP"), std::to_string(c.bounds.y()));
        EXPECT_EQ(written.at("WIDTH"), std::to_string(c.bounds.width()));
        EXPECT_EQ(written.at("HEIGHT"), std::to_string(c.bounds.height()));
    }
}

TEST_F(VarnholtSettings, AWindowThatFitsComesBackExactlyWhereItWasAlsoAtTheScreensEdge) {
    // The last case ends exactly at the frame's edges. 675 + 347 = 1022 and 358 + 408 = 766, which
    // leaves each 2-pixel frame inside 1024 x 768.
    const QRect cases[] = {{10, 20, 400, 450}, {2, 2, 1020, 764}, {675, 358, 347, 408}};
    for (const QRect& bounds : cases) {
        SCOPED_TRACE(::testing::PrintToString(bounds.x()));
        writeSettings({{"LEFT", std::to_string(bounds.x())},
                       {"TOP", std::to_string(bounds.y())},
                       {"WIDTH", std::to_string(bounds.width())},
                       {"HEIGHT", std::to_string(bounds.height())}});
        start();
        EXPECT_EQ(main().geometry(), bounds);
        closeAndDestroy();
        const Values written = onDisk();
        EXPECT_EQ(written.at("LEFT"), std::to_string(bounds.x()));
        EXPECT_EQ(written.at("TOP"), std::to_string(bounds.y()));
        EXPECT_EQ(written.at("WIDTH"), std::to_string(bounds.width()));
        EXPECT_EQ(written.at("HEIGHT"), std::to_string(bounds.height()));
    }
}

TEST_F(VarnholtSettings, TheStoredTextsFillTheEditsAndLabels) {
    // Three registers on three lines, each ending in a carriage return. The label shows the text
    // as stored.
    const std::string fuses = "  LOW: 0xE1\r  HIGH: 0xD9\r  EXTENDED: 0xFF\r";
    writeSettings({{"HEXFILE", "/daten/blink.hex"},
                   {"EEPFILE", "/daten/blink.a90"},
                   {"FUSES", fuses},
                   {"LOCKBITS", ""}});
    start();
    EXPECT_EQ(main().feFlashFile->FileName(), "/daten/blink.hex");
    EXPECT_EQ(main().feEEPROMFile->FileName(), "/daten/blink.a90");
    EXPECT_EQ(main().lFuseBits->text().toStdString(), fuses);
    EXPECT_TRUE(main().cbProgramFuses->isEnabled());
    // One register a line, so the texts do not widen the window.
    EXPECT_GE(main().lFuseBits->sizeHint().height(), 2 * main().lFuseBits->fontMetrics().height());
    // The three-line text leaves the designed bounds as they are.
    EXPECT_EQ(main().geometry(), QRect(292, 156, 347, 408));
    EXPECT_TRUE(main().lLockBits->text().isEmpty());
    EXPECT_FALSE(main().cbProgramLockBits->isEnabled());
}

// Only a name chosen through the browse button is stored. Typing into the edit stores nothing and
// is lost on restart.
TEST_F(VarnholtSettings, OnlyABrowsedFileNameSurvivesARestart) {
    start();
    struct Case {
        TFileNameEdit* edit;
        std::string_view key;
    };
    // The EEPROM box is checked so that its edit is enabled and takes text.
    main().cbProgramEEPROM->setChecked(true);
    const Case cases[] = {{main().feFlashFile, keys::kHexFile},
                          {main().feEEPROMFile, keys::kEepFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key));
        c.edit->edit()->setText("/getippt.hex");
        EXPECT_EQ(stored(c.key), "");
        // The edit's filter holds a description and patterns separated by "|". The file chooser is
        // given only the part before it.
        EXPECT_EQ(c.edit->Filter, "Intel Hex File (*.hex,*.a90)|*.hex;*.a90");
    }
    restart();
    EXPECT_TRUE(main().feFlashFile->FileName().isEmpty());
    EXPECT_TRUE(main().feEEPROMFile->FileName().isEmpty());

    const Case again[] = {{main().feFlashFile, keys::kHexFile},
                          {main().feEEPROMFile, keys::kEepFile}};
    for (const Case& c : again) {
        SCOPED_TRACE(std::string(c.key));
        const QString chosen = "/gewählt/" + QString::fromStdString(std::string(c.key)) + ".hex";
        // chooseFile stands in for the file dialog. Clicking the edit's button calls it and stores
        // its result at once.
        c.edit->chooseFile = [&](const QString& filter) {
            EXPECT_EQ(filter, "Intel Hex File (*.hex,*.a90)");
            return chosen;
        };
        c.edit->button()->click();
        EXPECT_EQ(stored(c.key), chosen);
    }
    restart();
    // The key names in the chosen paths keep the two edits apart after the restart.
    EXPECT_EQ(main().feFlashFile->FileName(), "/gewählt/HEXFILE.hex");
    EXPECT_EQ(main().feEEPROMFile->FileName(), "/gewählt/EEPFILE.hex");
}

// Part type, both memory boxes, both file names, the language and the bounds all go through one
// close and start.
TEST_F(VarnholtSettings, ARestartKeepsEverySetting) {
    folder.write("progdata/bits.xml", kBitsPart);
    folder.write("languages/languages.txt", "Deutsch\nEnglish\n");
    start();
    main().cbType->setCurrentIndex(main().cbType->findText("plain"));
    // setCurrentIndex does not emit activated, so the signal is sent by hand for the window to
    // take the part and store it.
    emit main().cbType->activated(main().cbType->currentIndex());
    EXPECT_EQ(stored(keys::kType), "plain");
    // EEPROM goes on and then flash goes off, so both differ from the defaults. Each file is
    // chosen while its edit is still enabled.
    main().cbProgramEEPROM->click();
    main().feFlashFile->chooseFile = [](const QString&) { return QStringLiteral("/f.hex"); };
    main().feFlashFile->button()->click();
    main().cbProgramFlash->click();
    main().feEEPROMFile->chooseFile = [](const QString&) { return QStringLiteral("/e.hex"); };
    main().feEEPROMFile->button()->click();
    languageEntry("English")->trigger();
    // These bounds lie inside the screen, so they come back unchanged.
    main().setGeometry(40, 50, 420, 470);
    restart();

    EXPECT_EQ(main().cbType->currentText(), "plain");
    EXPECT_FALSE(main().cbProgramFlash->isChecked());
    EXPECT_FALSE(main().feFlashFile->isEnabled());
    EXPECT_TRUE(main().cbProgramEEPROM->isChecked());
    EXPECT_TRUE(main().feEEPROMFile->isEnabled());
    EXPECT_EQ(main().feFlashFile->FileName(), "/f.hex");
    EXPECT_EQ(main().feEEPROMFile->FileName(), "/e.hex");
    EXPECT_EQ(languageEntries(),
              (std::vector<std::pair<QString, bool>>{{"Deutsch", false}, {"English", true}}));
    EXPECT_EQ(main().Language, "English");
    EXPECT_EQ(main().geometry(), QRect(40, 50, 420, 470));

    closeAndDestroy();
    const Values written = onDisk();
    // The file holds the same values under their keys.
    EXPECT_EQ(written.at("TYPE"), "plain");
    EXPECT_EQ(written.at("DOWRITEFLASH"), "FALSE");
    EXPECT_EQ(written.at("DOWRITEEEPROM"), "TRUE");
    EXPECT_EQ(written.at("LANGUAGE"), "English");
}

TEST_F(VarnholtSettings, TheEditorsOkStoresTheTextsAndTheRestartShowsThem) {
    folder.write("progdata/bits.xml", kBitsPart);
    start();
    // Here the part is taken by calling cbTypeSelect directly rather than through the activated
    // signal.
    main().cbType->setCurrentIndex(main().cbType->findText("bits"));
    main().cbTypeSelect();
    // On a new text the editor starts each register at 0xFF, which OK stores as the text.
    editAndAccept(main().sbFuses);
    editAndAccept(main().sbLockBits);
    // Each text holds the register's name and value on one line ending in a carriage return.
    EXPECT_EQ(stored(keys::kFuses), "  LOW: 0xFF\r");
    EXPECT_EQ(stored(keys::kLockBits), "  LOCKBIT: 0xFF\r");
    restart();
    EXPECT_EQ(main().cbType->currentText(), "bits");
    // After the restart the stored type selects the part again, which enables the fuse editor and
    // both program boxes.
    EXPECT_TRUE(main().sbFuses->isEnabled());
    EXPECT_EQ(main().lFuseBits->text(), "  LOW: 0xFF\r");
    EXPECT_TRUE(main().cbProgramFuses->isEnabled());
    EXPECT_EQ(main().lLockBits->text(), "  LOCKBIT: 0xFF\r");
    EXPECT_TRUE(main().cbProgramLockBits->isEnabled());
}

// Each text keeps the part it was made for, also across a restart, and the
// two texts may belong to different parts.
TEST_F(VarnholtSettings, EachTextKeepsThePartTheEditorMadeItFor) {
    folder.write("progdata/bits.xml", kBitsPart);
    folder.write("progdata/other.xml", kBitsPart);
    start();
    // Selects a part the way the user's choice does, by setting the index and emitting activated.
    const auto choose = [&](const char* part) {
        const int index = main().cbType->findText(part);
        main().cbType->setCurrentIndex(index);
        emit main().cbType->activated(index);
    };
    choose("bits");
    editAndAccept(main().sbFuses);
    EXPECT_EQ(main().fusesPart(), "bits");
    EXPECT_TRUE(main().cbProgramFuses->isChecked());
    // The fuse text stays tied to bits, so with other selected its box is unchecked and the text
    // is not tied anew.
    choose("other");
    EXPECT_FALSE(main().cbProgramFuses->isChecked()) << "the fuse text is made for bits";
    editAndAccept(main().sbLockBits);
    // The lock-bit text, made for other, can be checked.
    main().cbProgramLockBits->setChecked(true);
    // Each type key holds the part its text was made for, stored at once.
    EXPECT_EQ(stored(keys::kFusesType), "bits");
    EXPECT_EQ(stored(keys::kLockBitsType), "other");

    restart();
    EXPECT_EQ(main().fusesPart(), "bits");
    EXPECT_EQ(main().lockBitsPart(), "other");
    // After the restart other is selected, being the last choice, so only the lock-bit box, whose
    // text belongs to it, is checked.
    EXPECT_FALSE(main().cbProgramFuses->isChecked());
    EXPECT_TRUE(main().cbProgramLockBits->isChecked());
    closeAndDestroy();
    const Values written = onDisk();
    EXPECT_EQ(written.at("FUSESTYPE"), "bits");
    EXPECT_EQ(written.at("LOCKBITSTYPE"), "other");
}

// A file written before the parts were kept with the texts, which held
// the part type of the last identification, or one without even that: the
// texts are kept and shown, but not programmed until the editor confirms
// them for a part, and a later choice of the type ties them to nothing.
TEST_F(VarnholtSettings, TextsOfAFileWithoutTheirPartWaitForTheEditorsConfirmation) {
    folder.write("progdata/bits.xml", kBitsPart);
    // Texts and wishes with no FUSESTYPE or LOCKBITSTYPE key.
    const Values texts = {{"FUSES", "  LOW: 0x12\r"},
                          {"LOCKBITS", "  LOCKBIT: 0x3C\r"},
                          {"DOWRITEFUSES", "TRUE"},
                          {"DOWRITELOCKBITS", "TRUE"}};
    for (bool withType : {true, false}) {
        SCOPED_TRACE(withType ? "with TYPE" : "without TYPE");
        Values values = texts;
        // An old TYPE naming the same part does not tie the texts to it.
        if (withType) values["TYPE"] = "bits";
        writeSettings(values);
        start();
        EXPECT_EQ(main().fusesPart(), "");
        EXPECT_EQ(main().lockBitsPart(), "");
        EXPECT_EQ(main().lFuseBits->text(), "  LOW: 0x12\r");
        EXPECT_EQ(main().lLockBits->text(), "  LOCKBIT: 0x3C\r");
        // With texts present both boxes are enabled, but they stay unchecked until confirmed. The
        // status lines name both texts and end with the no-programmer line.
        for (QCheckBox* box : {main().cbProgramFuses, main().cbProgramLockBits}) {
            EXPECT_TRUE(box->isEnabled());
            EXPECT_FALSE(box->isChecked());
        }
        EXPECT_EQ(lines(),
                  (std::vector<QString>{
                      "Fuses programmieren ausgeschaltet: die Fuse-Bits gehören zu keinem "
                      "Controller; prüfen Sie sie im Fuse-Editor und bestätigen Sie sie mit OK",
                      "Lock Bits programmieren ausgeschaltet: die Lock-Bits gehören zu keinem "
                      "Controller; prüfen Sie sie im Lock-Bit-Editor und bestätigen Sie sie mit "
                      "OK",
                      kNoProgrammer}));
        // Choosing the part afterwards still leaves the texts untied. On close an empty part is
        // written, while the TRUE wish stays.
        const int index = main().cbType->findText("bits");
        main().cbType->setCurrentIndex(index);
        emit main().cbType->activated(index);
        restart();
        EXPECT_EQ(main().fusesPart(), "");
        EXPECT_FALSE(main().cbProgramFuses->isChecked());
        closeAndDestroy();
        EXPECT_EQ(onDisk().at("FUSESTYPE"), "");
        EXPECT_EQ(onDisk().at("DOWRITEFUSES"), "TRUE") << "the wish is kept";
    }
}

// The editor confirms such a text: it opens with the text's values, and its
// OK ties the text to the part and checks the box as it was wished.
TEST_F(VarnholtSettings, TheEditorsOkConfirmsATextWithoutItsPart) {
    folder.write("progdata/bits.xml", kBitsPart);
    // TYPE names the part, but no FUSESTYPE ties the text, so the box starts unchecked.
    writeSettings({{"TYPE", "bits"}, {"FUSES", "  LOW: 0x12\r"}, {"DOWRITEFUSES", "TRUE"}});
    start();
    ASSERT_FALSE(main().cbProgramFuses->isChecked());
    QString shownValue;
    // While the editor is open, the timer reads the first fuse row's name and its value as hex,
    // taken from the stored text, then presses OK.
    QTimer::singleShot(0, &forms->changeBits, [&] {
        shownValue = forms->changeBits.tvFuses->topLevelItem(0)->text(0) + " " +
                     QString::fromStdString(korvalis::hexValueText(
                         *forms->changeBits.registerOf(forms->changeBits.tvFuses->topLevelItem(0))));
        forms->changeBits.bOK->click();
    });
    main().sbFuses->click();
    EXPECT_EQ(shownValue, "LOW 0x12");
    // OK ties the text to bits, keeps its value, and checks the box as DOWRITEFUSES wished.
    EXPECT_EQ(main().fusesPart(), "bits");
    EXPECT_EQ(main().lFuseBits->text(), "  LOW: 0x12\r");
    EXPECT_TRUE(main().cbProgramFuses->isChecked());
    EXPECT_EQ(stored(keys::kFusesType), "bits");
    // Tied now, the next opening starts from 0xFF again.
    editAndAccept(main().sbFuses);
    EXPECT_EQ(main().lFuseBits->text(), "  LOW: 0xFF\r");
}

TEST_F(VarnholtSettings, OpeningTheEditorStoresThePartTypeEvenWhenItIsCancelled) {
    folder.write("progdata/bits.xml", kBitsPart);
    writeSettings({{"TYPE", "m8"}, {"FUSES", "  LOW: 0x12\r"}});
    start();
    main().cbType->setCurrentIndex(main().cbType->findText("bits"));
    // The editor is closed with Abort as soon as it opens.
    QTimer::singleShot(0, &forms->changeBits, [&] { forms->changeBits.bAbort->click(); });
    // The fuse button is enabled by hand before it is clicked.
    main().sbFuses->setEnabled(true);
    main().sbFuses->click();
    // The type is stored on opening, and the aborted editor leaves the fuse text unchanged.
    EXPECT_EQ(stored(keys::kType), "bits");
    EXPECT_EQ(stored(keys::kFuses), "  LOW: 0x12\r");
}

TEST_F(VarnholtSettings, AStoredPartThatIsNotListedSelectsNothing) {
    // A stored part name missing from the list selects nothing, and the fuse editor stays
    // disabled.
    writeSettings({{"TYPE", "gibtsnicht"}});
    start();
    EXPECT_EQ(main().cbType->currentIndex(), -1);
    EXPECT_FALSE(main().sbFuses->isEnabled());
}

TEST_F(VarnholtSettings, ADamagedFileIsSetAsideAndTheDefaultsAreUsed) {
    // One text is not XML at all; the other is XML under a different root, holding a config
    // element.
    const char* const damaged[] = {"kein XML <",
                                   "<?xml version=\"1.0\"?><OTHER><config "
                                   "DOWRITEFLASH=\"FALSE\"/></OTHER>"};
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        // Each case starts from a folder holding only the damaged file.
        fs::remove_all(settingsFolder());
        fs::create_directories(settingsFolder());
        std::ofstream(settingsFile(), std::ios::binary) << text;
        ::testing::internal::CaptureStderr();
        start();
        // The warning on stderr names the file, which is moved aside as config.xml.bad with its
        // bytes unchanged.
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("config.xml"), std::string::npos) << said;
        EXPECT_EQ(readFile(settingsFolder() / "config.xml.bad"), text);
        // The defaults are used, with flash checked and the designed bounds, and closing then
        // writes a fresh file with them.
        EXPECT_TRUE(main().cbProgramFlash->isChecked());
        EXPECT_EQ(main().geometry(), QRect(292, 156, 347, 408));
        closeAndDestroy();
        EXPECT_EQ(onDisk().at("LEFT"), "292");
    }
}

TEST_F(VarnholtSettings, WithoutAWritableFolderTheWindowStillComesUpAndCloses) {
    // A file where the settings folder's parent should be.
    const fs::path parent = settingsFolder().parent_path().parent_path();
    fs::create_directories(parent.parent_path());
    std::ofstream(parent) << "im Weg";
    ::testing::internal::CaptureStderr();
    start();
    EXPECT_TRUE(main().cbProgramFlash->isChecked());
    // A click still changes the settings in memory. The close succeeds and only reports "cannot
    // save" on stderr.
    main().cbProgramEEPROM->click();
    EXPECT_TRUE(main().close());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("cannot save"), std::string::npos) << said;
}

// ---- the language menu -------------------------------------------------------

class VarnholtLanguage : public VarnholtSettings {
protected:
    // Three languages, the last with a non-ASCII initial, plus an English catalogue of the
    // varnholt domain for one caption and one status message. No German catalogue is written.
    void SetUp() override {
        VarnholtSettings::SetUp();
        folder.write("languages/languages.txt", "Deutsch\nEnglish\nÖsterreichisch\n");
        folder.write("languages/varnholt.en.po",
                     "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                     "#: TFPROGRAMMER.cbProgramFlash.Caption\nmsgid \"Flash programmieren\"\n"
                     "msgstr \"Program flash\"\n\n"
                     "#: uprogrammer.strnoprogrammerconnected\n"
                     "msgid \"kein Programmiergerät angeschlossen\"\n"
                     "msgstr \"no programmer connected\"\n\n");
    }
};

TEST_F(VarnholtLanguage, TheMenuListsTheFileAndChecksTheStoredNameInAnyCase) {
    struct Case {
        std::string stored;
        std::vector<bool> checked;
        QString language;
    };
    // Stored names match the list's entries regardless of case, Ö included, while Language keeps
    // the stored spelling. A name not in the list checks nothing and leaves Language empty.
    const Case cases[] = {
        {"", {false, false, false}, ""},
        {"English", {false, true, false}, "English"},
        {"deutsch", {true, false, false}, "deutsch"},
        {"ÖSTERREICHISCH", {false, false, true}, "ÖSTERREICHISCH"},
        {"Klingonisch", {false, false, false}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        writeSettings({{"LANGUAGE", c.stored}});
        start();
        const auto entries = languageEntries();
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].first, "Deutsch");
        EXPECT_EQ(entries[2].first, "Österreichisch");
        // Each entry's check mark is compared with the row's.
        for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].second, c.checked[i]);
        EXPECT_EQ(main().Language, c.language);
        forms.reset();
    }
}

TEST_F(VarnholtLanguage, ChoosingALanguageSwitchesTheCheckTranslatesAndStoresIt) {
    writeSettings({{"LANGUAGE", "deutsch"}});
    start();
    // With no German catalogue, the status line stays as the code writes it.
    EXPECT_EQ(lines(), (std::vector<QString>{kNoProgrammer}));
    // Triggering moves the single check mark, translates the captions at once, and stores the
    // caption as written in the list.
    languageEntry("English")->trigger();
    EXPECT_EQ(languageEntries(),
              (std::vector<std::pair<QString, bool>>{
                  {"Deutsch", false}, {"English", true}, {"Österreichisch", false}}));
    EXPECT_EQ(main().Language, "English");
    EXPECT_EQ(main().cbProgramFlash->text(), "Program flash");
    EXPECT_EQ(stored(keys::kLanguage), "English");

    // Choosing it again keeps its check mark.
    languageEntry("English")->trigger();
    EXPECT_TRUE(languageEntry("English")->isChecked());

    // The next start applies it before the first status line.
    closeAndDestroy();
    // Clears the loaded catalogues, so the next start must load English itself from the stored
    // name.
    korvalis::Messages::resetAll();
    start();
    EXPECT_EQ(main().cbProgramFlash->text(), "Program flash");
    // The status line is already English, so the language is applied before the window's first
    // message.
    EXPECT_EQ(lines(), (std::vector<QString>{"no programmer connected"}));
}

// The fuse editor and the info dialog are made after the window applied
// the stored language at start-up; they come up in it all the same.
TEST_F(VarnholtLanguage, ALanguageOfAnEarlierStartReachesEveryFormFromTheStart) {
    // A second catalogue of English, for the fuse editor and the info dialog.
    folder.write("languages/forms.en.po",
                 "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                 "#: TFCHANGEBITS.bAbort.Caption\nmsgid \"Abbrechen\"\nmsgstr \"Cancel\"\n\n"
                 "#: TFCHANGEBITS.bRead.Caption\nmsgid \"lesen\"\nmsgstr \"Read\"\n\n"
                 "#: TFINFO.bClose.Caption\nmsgid \"Schliessen\"\nmsgstr \"Close\"\n\n");
    struct Case {
        const char* stored;
        QString flash, abort, read, close;
    };
    const Case cases[] = {
        {"English", "Program flash", "Cancel", "Read", "Close"},
        {"Deutsch", "Flash programmieren", "Abbrechen", "lesen", "Schliessen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        writeSettings({{"LANGUAGE", c.stored}});
        start();
        EXPECT_EQ(main().cbProgramFlash->text(), c.flash);
        EXPECT_EQ(forms->changeBits.bAbort->text(), c.abort);
        EXPECT_EQ(forms->changeBits.bRead->text(), c.read);
        EXPECT_EQ(main().fInfo->bClose->text(), c.close);
        // Each row clears forms and catalogues, so the next start loads only its own language.
        forms.reset();
        korvalis::Messages::resetAll();
    }
}

// Qt's standard buttons as a box made now shows them.
QString qtYesNo() {
    // A box made at the call shows the texts of whatever Qt translation is installed at that
    // moment.
    QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No);
    return box.button(QDialogButtonBox::Yes)->text() + " " +
           box.button(QDialogButtonBox::No)->text();
}

TEST_F(VarnholtLanguage, QtsButtonsAreGermanUntilALanguageWithCataloguesIsChosen) {
    // As an earlier window might have left them.
    korvalis::LoadLanguage("English");
    ASSERT_EQ(qtYesNo(), "&Yes &No");
    korvalis::Messages::resetAll();

    start();  // no stored language
    ASSERT_TRUE(main().Language.isEmpty());
    EXPECT_EQ(qtYesNo(), "&Ja &Nein");
    languageEntry("English")->trigger();
    EXPECT_EQ(qtYesNo(), "&Yes &No");
    // No catalogue: nothing changes, Qt's texts included.
    languageEntry("Österreichisch")->trigger();
    // The English captions and Qt's buttons stay as they were.
    EXPECT_EQ(main().cbProgramFlash->text(), "Program flash");
    EXPECT_EQ(qtYesNo(), "&Yes &No");
    // German has no catalogue here either; with one, Qt's German returns.
    languageEntry("Deutsch")->trigger();
    EXPECT_EQ(qtYesNo(), "&Yes &No");
    // A German catalogue appears while the window runs. Choosing Deutsch again loads it, and Qt's
    // German texts come back with it.
    folder.write("languages/varnholt.de.po",
                 "#: TFPROGRAMMER.cbProgramFlash.Caption\nmsgid \"Flash programmieren\"\n"
                 "msgstr \"Flash programmieren\"\n");
    languageEntry("Deutsch")->trigger();
    EXPECT_EQ(main().cbProgramFlash->text(), "Flash programmieren");
    EXPECT_EQ(qtYesNo(), "&Ja &Nein");
    // None of these switches brought up a dialog.
    EXPECT_TRUE(dialogs.requests.empty());
}

// A slip in a catalogue file is told once at the start, with its line, and
// the language's other file still reaches the window.
TEST_F(VarnholtLanguage, ARefusedCatalogueIsToldOnceAtTheStart) {
    folder.write("languages/korvalis.en.po", "#: a.b\nmsgid \"x\"\nmsgstr \"y\"\nmsgstr \"z\"\n");
    writeSettings({{"LANGUAGE", "English"}});
    start();
    // One dialog at the start names the file and the line.
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const std::string told = dialogs.texts()[0].toStdString();
    const std::string file = (folder.path() / "languages/korvalis.en.po").string();
    EXPECT_NE(told.find("\"" + file + "\", line 4:"), std::string::npos) << told;
    EXPECT_EQ(main().cbProgramFlash->text(), "Program flash");
    EXPECT_EQ(qtYesNo(), "&Yes &No");

    // Choosing the language again tells the slip again, and the choice is
    // kept for the next start all the same.
    languageEntry("Deutsch")->trigger();
    ASSERT_EQ(dialogs.requests.size(), 1u) << "German has no slip";
    // Choosing English again reloads the refused catalogue and tells the slip a second time.
    languageEntry("English")->trigger();
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(main().Language, "English");
    closeAndDestroy();
    // operator[] on the returned copy, so a missing key compares as empty.
    EXPECT_EQ(onDisk()["LANGUAGE"], "English");
}

TEST_F(VarnholtLanguage, WithoutTheListTheMenuStaysEmpty) {
    // Without languages.txt the menu has no entries and the stored LANGUAGE is not applied. No
    // dialog reports this.
    fs::remove(folder.path() / "languages/languages.txt");
    writeSettings({{"LANGUAGE", "English"}});
    start();
    EXPECT_TRUE(main().miLanguage->actions().isEmpty());
    EXPECT_TRUE(main().Language.isEmpty());
    EXPECT_TRUE(dialogs.requests.empty());
}

// ---- the info dialog ---------------------------------------------------------

TEST_F(VarnholtSettings, TheInfoEntryShowsTheDialogModally) {
    start();
    // The info dialog exists from the start, as a child of the main window, and stays hidden until
    // asked for.
    ASSERT_NE(main().fInfo, nullptr);
    EXPECT_EQ(main().fInfo->parent(), &main());
    EXPECT_FALSE(main().fInfo->isVisible());
    bool shown = false;
    // Inside the dialog's modal loop the timer checks visibility, modality and texts, then closes
    // it. The licence text must hold a "Lizenz:" heading after a blank line.
    QTimer::singleShot(0, main().fInfo, [&] {
        shown = main().fInfo->isVisible() && main().fInfo->isModal();
        EXPECT_EQ(main().fInfo->lName->text(), "Korvalis Programmer");
        EXPECT_EQ(main().fInfo->lVersion->text(), "Version 4.08 Build 0");
        EXPECT_FALSE(main().fInfo->lCopyright->text().isEmpty());
        const QString licence = main().fInfo->mInfo->toPlainText();
        EXPECT_TRUE(licence.contains("\n\nLizenz:\n")) << licence.toStdString();
        EXPECT_TRUE(licence.contains("Haftung")) << licence.toStdString();
        main().fInfo->bClose->click();
    });
    // Triggering returns once the dialog is closed, after which it is hidden again.
    main().miInfo->trigger();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(main().fInfo->isVisible());
}

}  // namespace
