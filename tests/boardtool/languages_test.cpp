// The shipped catalogues in the running board tool: switching to English
// and back to German reaches every window that exists.
#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>

#include "boardtoolfixture.h"
#include "gui/infodialog.h"
#include "messages.h"
#include "platform/utils.h"
#include "toolsettings.h"
#include "translation/translations.h"
#include "uintfstrconsts.h"

namespace {

namespace ts = korvalis::toolsettings;

// The standard buttons as a box made now shows them.
std::vector<QString> qtButtons() {
    // Runs the board tool with the shipped catalogues copied into its folder and switches
    // languages through the main window's language menu. Choosing English must retranslate texts
    // in the main window, the boot-mode dialog, the bootloader page, the info dialog, the help
    // page and the string constants. Choosing Deutsch must restore the German texts exactly. Qt's
    // own button texts are read from a freshly built QDialogButtonBox, so they show the language
    // in force at the moment of reading. Derived fixtures add a broken shared catalogue, or remove
    // the catalogues, and check the reported error, which files still apply, and the German
    // fallback.
    QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
    // The box is built on each call, so the three texts are those of the translator in force right
    // now.
    return {box.button(QDialogButtonBox::Yes)->text(), box.button(QDialogButtonBox::No)->text(),
            box.button(QDialogButtonBox::Cancel)->text()};
}

// The ampersand marks Qt's shortcut letter. Only Yes and No carry one, in both languages.
const std::vector<QString> kGermanButtons{"&Ja", "&Nein", "Abbrechen"};
const std::vector<QString> kEnglishButtons{"&Yes", "&No", "Cancel"};

class ShippedLanguages : public BoardToolFixture {
protected:
    void SetUp() override {
        BoardToolFixture::SetUp();
        // The copy lands in the fixture's folder before start(), so the program finds the
        // catalogues when it starts.
        std::filesystem::copy(KORVALIS_SHIPPED_LANGUAGES, folder.path() / "languages",
                              std::filesystem::copy_options::recursive);
        // Whatever an earlier window left, a start begins in German.
        korvalis::LoadLanguage("English");
        // prepare() runs after the copy and before start(), so a derived fixture's extra files are
        // present when the catalogues are first loaded.
        prepare();
        start();
    }
    // What a test changes in the folder before the program starts.
    virtual void prepare() {}
    void TearDown() override {
        BoardToolFixture::TearDown();
        // The message state is reset only after the program is gone, so the next test starts
        // without this test's language.
        korvalis::Messages::resetAll();
    }

    // Matches the menu item's text exactly and triggers only the first match. If no item matches,
    // the test fails and returns from here.
    void pick(const QString& language) {
        for (QAction* item : main().miLanguage->actions()) {
            if (item->text() == language) {
                item->trigger();
                return;
            }
        }
        FAIL() << "no item " << language.toStdString();
    }

    // Some texts of every window, as they show now.
    std::vector<QString> texts() {
        BoardToolForms& f = *forms;
        // A name with no page makes the viewer show the no-help text, so element 11 below is a
        // translated string too.
        f.toolHelp.OpenHelp(QStringLiteral("no-such-page"));
        // The order is fixed: the tests read elements 0, 4 and 11 by index.
        return {
            main().miLanguage->title(),
            main().acRefresh->toolTip(),
            main().SpeedButton2->toolTip(),
            main().lInfoListClear->text(),
            f.bringDeviceToBootmode.bAbort->text(),
            f.bringDeviceToBootmode.bRefreshList->toolTip(),
            f.bootloader.PageControl1->tabText(f.bootloader.PageControl1->indexOf(f.bootloader.tsOptions)),
            f.bootloader.lPageSize->text(),
            f.bootloader.bProgram->text(),
            f.bootloader.bStart->toolTip(),
            main().fInfo->bClose->text(),
            f.toolHelp.HelpViewer->toPlainText(),
            QString::fromStdString(uintfstrconsts::strErrorConnectingToDevice.text()),
        };
    }
};

TEST_F(ShippedLanguages, EnglishReachesEveryWindowAndGermanBringsTheBuiltInTextsBack) {
    // Exactly two items: the shipped catalogues give English and Deutsch.
    ASSERT_EQ(main().miLanguage->actions().size(), 2);
    const std::vector<QString> german = texts();
    EXPECT_EQ(german[0], QStringLiteral("Sprache"));
    EXPECT_EQ(german[4], QStringLiteral("Abbrechen"));
    EXPECT_EQ(german[11], QStringLiteral("Keine Hilfe verfügbar"));

    pick(QStringLiteral("English"));
    const std::vector<QString> english = texts();
    const std::vector<QString> expected{
        QStringLiteral("Language"),
        QStringLiteral("Refresh list"),
        QStringLiteral("Put into boot mode"),
        QStringLiteral("If the list is empty, your Korvalis may be running a firmware that is based "
                       "on a virtual COM port. In that case simply press the star button and enter "
                       "the name of the COM port in the window that appears."),
        QStringLiteral("Cancel"),
        QStringLiteral("Refresh the list of COM ports"),
        QStringLiteral("Options"),
        QStringLiteral("Page size"),
        QStringLiteral("Program"),
        QStringLiteral("Start the firmware"),
        QStringLiteral("Close"),
        QStringLiteral("No help available"),
        QStringLiteral("Error connecting to the device"),
    };
    EXPECT_EQ(english, expected);

    pick(QStringLiteral("Deutsch"));
    // Comparing the whole vector shows that every text, not just a sample, returns to its German
    // form.
    EXPECT_EQ(texts(), german);
}

TEST_F(ShippedLanguages, TheInfoDialogKeepsTheLicenceItWasFilledWith) {
    // The licence is read before switching, to compare against afterwards.
    const QString licence = main().fInfo->mInfo->toPlainText();
    pick(QStringLiteral("English"));
    EXPECT_TRUE(QString::fromStdString(uintfstrconsts::strInfo.text())
                    .startsWith(QStringLiteral("Korvalis\nKorvalis Tool\n\nLicence:")));
    // The licence string constant changes with the language, but the dialog keeps the text it
    // received at start.
    EXPECT_EQ(main().fInfo->mInfo->toPlainText(), licence) << "filled once, at start-up";
    EXPECT_EQ(main().fInfo->lName->text(), QStringLiteral("Korvalis Tool"));
}

TEST_F(ShippedLanguages, QtsButtonsSpeakTheChosenLanguage) {
    EXPECT_EQ(qtButtons(), kGermanButtons);
    pick(QStringLiteral("English"));
    EXPECT_EQ(qtButtons(), kEnglishButtons);
    pick(QStringLiteral("Deutsch"));
    EXPECT_EQ(qtButtons(), kGermanButtons);
    // Switching language must not raise any message box.
    EXPECT_TRUE(dialogs.requests.empty());
}

// The info dialog's tabs, labels and button as they show now.
std::vector<QString> infoTexts(TfInfo& info) {
    // Tabs are read by position, so the expected lists follow tab order 0, 1, 2.
    return {info.PageControl1->tabText(0),
            info.PageControl1->tabText(1),
            info.PageControl1->tabText(2),
            info.lValue->text(),
            info.lRating->text(),
            info.lOperatingSystem->text(),
            info.lCPU->text(),
            info.lMemory->text(),
            info.lHarddisk->text(),
            info.lLanguage->text(),
            info.bBenchmark->text(),
            info.bClose->text()};
}

TEST_F(ShippedLanguages, TheInfoDialogSpeaksTheChosenLanguage) {
    const std::vector<QString> german{
        "Lizenz",    "Änderungen",      "System",     "Wert",    "Bewertung", "Betriebssystem",
        "Prozessor", "Arbeitsspeicher", "Festplatte", "Sprache", "Benchmark", "Schliessen"};
    const std::vector<QString> english{"License",  "Changes",          "System",    "Value",
                                       "Rating",   "Operating System", "CPU",       "Memory",
                                       "Harddisk", "Language",         "Benchmark", "Close"};
    TfInfo& info = *main().fInfo;
    EXPECT_EQ(infoTexts(info), german);
    // The memory rating is checked in German only. It is not part of infoTexts.
    EXPECT_EQ(info.lMemoryRating->text(), QStringLiteral("nicht getestet"));
    pick(QStringLiteral("English"));
    EXPECT_EQ(infoTexts(info), english);
    pick(QStringLiteral("Deutsch"));
    EXPECT_EQ(infoTexts(info), german);
    EXPECT_TRUE(dialogs.requests.empty());
}

// A slip in the shared catalogue, which sorts before the program's own.
class SlipInTheSharedCatalogue : public ShippedLanguages {
protected:
    void prepare() override {
        for (const char* code : {"de", "en"}) {
            folder.write(
                std::string("languages/korvalis.") + code + ".po",
                "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                "#: TFINFO.bClose.Caption\nmsgid \"Schliessen\"\nmsgstr \"Close\"\n\n"
                "#: TFINFO.lName.Caption\nmsgid \"Schliessen\"\nmsgstr \"Name\"\n");
        }
        // A text of the program's own German catalogue that the screen shows.
        folder.write("languages/zusatz.de.po",
                     "#: TFMAIN.miLanguage.Caption\nmsgid \"Sprache\"\nmsgstr \"Sprachen\"\n");
    }

    std::string shared(const char* code) {
        return (folder.path() / "languages" / (std::string("korvalis.") + code + ".po")).string();
    }
};

TEST_F(SlipInTheSharedCatalogue, IsToldOnceWithItsLineAndTheOtherFilesApply) {
    ASSERT_EQ(dialogs.requests.size(), 1u) << "told once at the start";
    const std::string atStart = dialogs.texts()[0].toStdString();
    EXPECT_NE(atStart.find(shared("de") + "\", line 10: duplicate message definition"),
              std::string::npos)
        << atStart;
    EXPECT_EQ(main().miLanguage->title(), QStringLiteral("Sprachen"));

    pick(QStringLiteral("English"));
    // Choosing English loads the broken English catalogue and adds a second report.
    ASSERT_EQ(dialogs.requests.size(), 2u);
    const std::string onChoice = dialogs.texts()[1].toStdString();
    EXPECT_NE(onChoice.find(shared("en") + "\", line 10:"), std::string::npos) << onChoice;
    EXPECT_EQ(main().miLanguage->title(), QStringLiteral("Language"));
    EXPECT_EQ(forms->bootloader.bProgram->text(), QStringLiteral("Program"));
    // The close button stays "Schliessen": the broken file's translation to "Close" is not
    // applied. The bootloader page's "Program", from the program's own English catalogue, is
    // applied.
    EXPECT_EQ(main().fInfo->bClose->text(), QStringLiteral("Schliessen"));
    EXPECT_EQ(qtButtons(), kEnglishButtons);

    // The choice is kept whatever the load reported.
    EXPECT_TRUE(main().close());
    // The store is reopened with the same folder, file name, shape and values, and a callback that
    // ignores messages. restore() must read the saved file and find "English".
    korvalis::SettingsStore stored(korvalis::GetConfigDir(ts::kFolderName),
                                   std::string(ts::kFileName), ts::kShape, ts::storedValues(),
                                   [](const std::string&) {});
    ASSERT_EQ(stored.restore(), korvalis::SettingsStore::RestoreResult::Read);
    EXPECT_EQ(stored.value(ts::kLanguage), "English");
}

// Without catalogues the program shows its built-in German texts, and
// Qt's texts beside them are German too, whatever was in force before.
class WithoutCatalogues : public BoardToolFixture {};

TEST_F(WithoutCatalogues, QtsButtonsAreGerman) {
    // A single catalogue is written only so that English can load and Qt's buttons switch to
    // English first.
    folder.write("languages/a.en.po", "#: a.b\nmsgid \"x\"\nmsgstr \"y\"\n");
    korvalis::LoadLanguage("English");
    ASSERT_EQ(qtButtons(), kEnglishButtons);
    // The languages folder is removed before start, so the program finds no catalogues at all.
    std::filesystem::remove_all(folder.path() / "languages");

    start();
    // Starting without catalogues must put Qt's buttons back into German, even though English was
    // loaded just before.
    EXPECT_EQ(qtButtons(), kGermanButtons);
    EXPECT_EQ(main().miLanguage->title(), QStringLiteral("Sprache"));
}

}  // namespace
