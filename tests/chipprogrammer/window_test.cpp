// The chip programmer's main window as it comes up: its controls, menu,
// timer and part list, the status list's rules, and the whole road from
// start-up to an identified part with the shipped part files.
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

#include "gui/filenameedit.h"
#include "gui/framewidgets.h"
#include "gui/infodialog.h"
#include "partmodel/partfile.h"
#include "programmertest.h"
#include "uprogrammer.h"

namespace {

using namespace programmertest;

// Registered during static initialisation, so gtest runs this environment's set-up before any test
// here. gtest owns the object; the pointer is kept only so that the call runs.
const ::testing::Environment* const kLocale = ::testing::AddGlobalTestEnvironment(new GermanLocale);

// Each test calls start() before touching main(). Anything the program reads at start-up, such as
// part files or the programmer board, must be in place before that call.
class VarnholtWindow : public ProgrammerTest {};

// Checks the state right after start-up, before any part is known: window name and size, captions,
// check boxes, file edits, progress bars and images.
TEST_F(VarnholtWindow, ComesUpAsDesigned) {
    start();
    EXPECT_EQ(main().objectName(), "fProgrammer");
    EXPECT_EQ(main().windowTitle(), "Korvalis Tool Programmer");
    EXPECT_EQ(main().width(), 347);
    EXPECT_EQ(main().height(), 408);
    EXPECT_TRUE(main().pProgramm->isVisible());
    EXPECT_FALSE(main().pProgress->isVisible());
    EXPECT_TRUE(probeTimerRan);
    EXPECT_EQ(main().IdleTimer->interval(), 1000);
    EXPECT_EQ(main().lbStatus, main().focusWidget());

    // Pairs a control's objectName with its expected caption. The texts are UTF-8 literals because
    // several of them hold umlauts.
    struct Caption {
        const char* name;
        const char* text;
    };
    const Caption captions[] = {
        {"lStatus", "Status"},
        {"lType", "Controllertyp"},
        {"cbProgramFlash", "Flash programmieren"},
        {"lProgramFile", "Programmdatei"},
        {"cbProgramEEPROM", "EEPROM Programmieren"},
        {"Label1", "EEPRom Datei"},
        {"cbProgramFuses", "Fuses programmieren"},
        {"sbFuses", "..."},
        {"lFuseBits", ""},
        {"cbProgramLockBits", "Lock Bits programmieren"},
        {"sbLockBits", "..."},
        {"lLockBits", ""},
        {"bProgramm", "Programmieren"},
        {"lStep1", "Controller löschen..."},
        {"lStep2", "Flash programmieren ..."},
        {"lStep3", "EEPROM programmieren ..."},
        {"lStep4", "Fuse Bits programmieren ..."},
        {"lStep5", "LockBits programmieren ..."},
    };
    // ASSERT_NE ends the whole test at the first missing control, and SCOPED_TRACE puts the
    // control's name into any failure message.
    for (const Caption& c : captions) {
        SCOPED_TRACE(c.name);
        QWidget* control = main().findChild<QWidget*>(c.name);
        ASSERT_NE(control, nullptr);
        // A control that is neither a QLabel nor a QAbstractButton leaves the text empty, so it
        // would pass only where the expected caption is empty.
        QString text;
        if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }

    // Expected check and enable state of one programming box. At start-up only flash is checked.
    struct State {
        QAbstractButton* box;
        bool checked, enabled;
    };
    // Without a fuse text there is nothing to program: the box is not
    // checked, though programming the fuses is wished for by default.
    const State states[] = {{main().cbProgramFlash, true, true},
                            {main().cbProgramEEPROM, false, true},
                            {main().cbProgramFuses, false, false},
                            {main().cbProgramLockBits, false, false}};
    for (const State& s : states) {
        SCOPED_TRACE(s.box->objectName().toStdString());
        EXPECT_EQ(s.box->isChecked(), s.checked);
        EXPECT_EQ(s.box->isEnabled(), s.enabled);
    }
    // The fuse and lock-bit buttons turn enabled only once a part is identified, as the
    // start-to-part test checks.
    EXPECT_FALSE(main().sbFuses->isEnabled());
    EXPECT_FALSE(main().sbLockBits->isEnabled());
    EXPECT_TRUE(main().feFlashFile->isEnabled());
    EXPECT_FALSE(main().feEEPROMFile->isEnabled());
    // Both edits share one filter: a description, a bar, then patterns separated by semicolons. No
    // file is preset.
    for (TFileNameEdit* edit : {main().feFlashFile, main().feEEPROMFile}) {
        EXPECT_EQ(edit->Filter, "Intel Hex File (*.hex,*.a90)|*.hex;*.a90");
        EXPECT_TRUE(edit->FileName().isEmpty());
    }
    for (TProgressBar* bar : {main().ProgressBar1, main().ProgressBar2}) {
        EXPECT_EQ(bar->maximum(), 50);
    }
    // The three state images have their pictures loaded but are hidden.
    for (QLabel* image : {main().iHourglass, main().iFailed, main().iOK}) {
        EXPECT_FALSE(image->pixmap().isNull());
        EXPECT_FALSE(image->isVisible());
    }
    // Programming is enabled even though no part is selected yet.
    EXPECT_TRUE(main().acProgramm->isEnabled());
    EXPECT_TRUE(main().bProgramm->isEnabled());
}

TEST_F(VarnholtWindow, ThePackageMenuEntriesAreDisabled) {
    start();
    EXPECT_EQ(main().miFile->title(), "Package");
    // Compares the exact action list, so an added or reordered entry fails here.
    EXPECT_EQ(main().miFile->actions(),
              (QList<QAction*>{main().miLoadPackage, main().miSavePackage}));
    EXPECT_EQ(main().miLoadPackage->text(), "Package laden");
    EXPECT_EQ(main().miSavePackage->text(), "Package speichern");
    for (QAction* entry :
         {main().miLoadPackage, main().miSavePackage, main().acLoadPackage, main().acSavePackage}) {
        EXPECT_FALSE(entry->isEnabled());
    }
    EXPECT_EQ(main().miOptions->title(), "Optionen");
    EXPECT_EQ(main().miLanguage->title(), "Sprache");
    EXPECT_TRUE(main().miLanguage->actions().isEmpty());
    EXPECT_EQ(main().miInfo->text(), "Info");
    EXPECT_EQ(main().miInfo->menu(), nullptr);
}

// bProgramm mirrors acProgramm. Enabling or disabling the action carries over to the button, and
// one click fires triggered exactly once.
TEST_F(VarnholtWindow, TheButtonFollowsItsAction) {
    start();
    main().acProgramm->setEnabled(false);
    EXPECT_FALSE(main().bProgramm->isEnabled());
    main().acProgramm->setEnabled(true);
    EXPECT_TRUE(main().bProgramm->isEnabled());
    int runs = 0;
    QObject::connect(main().acProgramm, &QAction::triggered, [&] { ++runs; });
    main().bProgramm->click();
    EXPECT_EQ(runs, 1);
}

// The list is sorted as the home platform lists a folder, whatever order
// the file system gives: upper-cased names, equal ones in byte order.
TEST_F(VarnholtWindow, ThePartListHoldsEveryPartFileSortedAndUnselected) {
    // A text file and a folder with a part file's name must both stay out of the list.
    folder.write("progdata/notes.txt", "not a part");
    // m8, odd and plain are not written here. They come from files already in the fixture's
    // folder.
    folder.write("progdata/Zulu.xml", partFileText({"0x1E", "0x94", "0x03"}, false, false));
    folder.write("progdata/M9.xml", partFileText({"0x1E", "0x94", "0x04"}, false, false));
    std::filesystem::create_directories(folder.path() / "progdata/folder.xml");
    start();
    std::vector<QString> listed;
    // Extensions are dropped and names compare upper-cased: M8 < M9 < ODD < PLAIN < ZULU. So
    // lower-case m8 still comes before M9.
    for (int i = 0; i < main().cbType->count(); ++i) listed.push_back(main().cbType->itemText(i));
    EXPECT_EQ(listed, (std::vector<QString>{"m8", "M9", "odd", "plain", "Zulu"}));
    // Nothing is selected until a part is identified, and only listed names can be chosen.
    EXPECT_EQ(main().cbType->currentIndex(), -1);
    EXPECT_TRUE(main().cbType->isEnabled());
    EXPECT_FALSE(main().cbType->isEditable());
}

// Status(text, true) appends a line unless it equals the last one. Status(text, false) overwrites
// the last line. The first line is the start-up message kNoProgrammer.
TEST_F(VarnholtWindow, TheStatusListAddsReplacesAndCollapsesEqualLines) {
    start();
    // The second "a" equals the last line and adds nothing. "b" is appended, and the current row
    // follows it to 2.
    main().Status("a", true);
    main().Status("a", true);
    main().Status("b", true);
    EXPECT_EQ(lines(), (std::vector<QString>{kNoProgrammer, "a", "b"}));
    EXPECT_EQ(main().lbStatus->currentRow(), 2);
    main().lbStatus->setCurrentRow(0);
    // Overwrites "b", the last line, although row 0 is selected.
    main().Status("c", false);
    EXPECT_EQ(lines(), (std::vector<QString>{kNoProgrammer, "a", "c"}));
    EXPECT_EQ(main().lbStatus->currentRow(), 0) << "replacing leaves the selection";
    main().Status("A", true);
    EXPECT_EQ(lines().back(), "A") << "the comparison is case-sensitive";
}

// The program started in the simulated world with the part files and
// catalogues it ships: the programmer board is found, the target's voltage
// reported, the speed found, the signature read (with no language chosen
// the German catalogue's words) and an ATmega8 part selected.
TEST_F(VarnholtWindow, FromStartToAnIdentifiedPartWithTheShippedPartFiles) {
    // The program dir is set to the shipped folder's parent, so the folder is found as progdata
    // beneath it, the same place where the part-list test writes its files.
    const std::filesystem::path shipped = KORVALIS_PROGDATA_DIR;
    korvalis::SetProgramDir(QString::fromStdString(shipped.parent_path().string()));
    // The board must exist before start() so the first probe finds it.
    world.addProgrammer();
    start();
    main().IdleTimer->start();
    // The test takes the type list turning disabled as the sign that a part was identified. If
    // that never happens within the limit, the ASSERT ends the test.
    ASSERT_TRUE(guitest::waitUntil([&] { return !main().cbType->isEnabled(); }, 10000));
    // kNewProgrammer replaces kNoProgrammer because a board was found. The voltage uses the German
    // decimal comma.
    EXPECT_EQ(lines(),
              (std::vector<QString>{kNewProgrammer, QStringLiteral("Target angeschlossen (5,00 V)"),
                                    QStringLiteral("versuche ISP Geschwindigkeit 3 Mhz..OK"),
                                    QStringLiteral("Geräte-ID: 0x1E,0x93,0x07")}));
    // ATmega8A shares the signature; m8.xml is listed first.
    const std::string part = main().cbType->currentText().toStdString();
    EXPECT_EQ(part, "m8");
    // Confirms through the part model that the chosen file holds the signature that was read.
    EXPECT_EQ(korvalis::readSignature(korvalis::partFile(shipped, part)),
              (std::vector<std::int32_t>{0x1E, 0x93, 0x07}));
    EXPECT_TRUE(main().sbFuses->isEnabled());
    EXPECT_TRUE(main().sbLockBits->isEnabled());
    // The whole road runs without asking for any dialog.
    EXPECT_TRUE(dialogs.requests.empty());
}

// The first start, with no language stored and the catalogues the program
// ships: every form is German, the texts that came in English (the info
// dialog's, the loader's messages) and Qt's buttons included.
TEST_F(VarnholtWindow, TheFirstStartIsGermanThroughout) {
    const std::filesystem::path shipped = KORVALIS_PROGDATA_DIR;
    korvalis::SetProgramDir(QString::fromStdString(shipped.parent_path().string()));
    start();
    // An empty Language means none was chosen, yet every text below must still be German.
    ASSERT_TRUE(main().Language.isEmpty());
    EXPECT_EQ(main().cbProgramFlash->text(), "Flash programmieren");
    const TfInfo& info = *main().fInfo;
    EXPECT_EQ(info.PageControl1->tabText(info.PageControl1->indexOf(info.tsLicense)), "Lizenz");
    EXPECT_EQ(info.PageControl1->tabText(info.PageControl1->indexOf(info.tsChanges)), "Änderungen");
    EXPECT_EQ(info.lValue->text(), "Wert");
    EXPECT_EQ(info.lMemory->text(), "Arbeitsspeicher");
    EXPECT_EQ(uprogrammer::strInvalidHexFile.text(),
              "Ungültige Hex-Datei, prüfen Sie, ob sie im Intel-HEX-Format vorliegt");
    EXPECT_EQ(uprogrammer::strHexFileToBig.text(), "Die Hex-Datei passt nicht in den Controller");
    // A fresh Qt button box shows Qt's own button text, so Qt's German catalogue has to be loaded
    // as well.
    QDialogButtonBox box(QDialogButtonBox::Yes);
    EXPECT_EQ(box.button(QDialogButtonBox::Yes)->text(), "&Ja");
    EXPECT_TRUE(dialogs.requests.empty());
}

}  // namespace
