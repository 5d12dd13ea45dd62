#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "translation/formregistry.h"
#include "guitest.h"
#include "messages.h"
#include "translation/pocatalogue.h"
#include "pofixture.h"
#include "platform/programdir.h"
#include "translation/translations.h"

namespace {

using korvalis::LoadLanguage;
using pofixture::contexted;
using pofixture::entry;
using pofixture::header;

// Each resource string is a group, a name and its built-in text; text() gives the built-in text
// until an entry for group.name translates it, and source-text matching compares catalogue msgids
// against these exact strings.
const korvalis::ResourceString strNoHelp{"uintfstrconsts", "strNoHelp", "No Help avalible"};
const korvalis::ResourceString strHelp{"uintfstrconsts", "strHelp", "Hilfe"};
const korvalis::ResourceString strClose{"uintfstrconsts", "strClose", "Schließen"};
const korvalis::ResourceString strCancel{"uintfstrconsts", "strCancel", "Abbrechen"};
const korvalis::ResourceString strSize{"ugeneralstrconsts", "strSize", "Größe"};

// A form window of the tests, with one component of each kind whose texts
// catalogues set.
class TestForm : public QWidget {
public:
    // Registers the window under className before building its children, and names every child,
    // since catalogue ids address a window by its upper-cased class and a component by its object
    // name.
    explicit TestForm(const char* className, QWidget* parent = nullptr) : QWidget(parent) {
        korvalis::Forms::add(this, className);
        lBaudRate = make<QLabel>("lBaudRate", this, "Baudrate");
        bStart = make<QPushButton>("bStart", this, "Start");
        cbAuto = make<QCheckBox>("cbAuto", this, "Automatisch");
        gbSpeed = make<QGroupBox>("gbSpeed", this, "Geschwindigkeit");
        eName = make<QLineEdit>("eName", gbSpeed, "Name");
        // Editable, so the current text is the line edit's text, which a Text entry replaces.
        cbPort = new QComboBox(this);
        cbPort->setObjectName("cbPort");
        cbPort->setEditable(true);
        pcPages = new QTabWidget(this);
        // The tab page starts without a parent and addTab reparents it; a Caption entry for tsLog
        // sets the tab's label, not a property of the page.
        tsLog = new QWidget;
        tsLog->setObjectName("tsLog");
        pcPages->addTab(tsLog, "Protokoll");
        miFile = new QMenu("Datei", this);
        miFile->setObjectName("miFile");
        aOpen = miFile->addAction("Öffnen");
        aOpen->setObjectName("aOpen");
        // The dialog is a child like any other component; its Caption entry sets its window title.
        dlgChild = new QDialog(this);
        dlgChild->setObjectName("dlgChild");
        dlgChild->setWindowTitle("Kind");
    }
    // Unregistering on destruction lets a later window of the same class become the one the loader
    // addresses.
    ~TestForm() override { korvalis::Forms::remove(this); }

    QLabel* lBaudRate;
    QPushButton* bStart;
    QCheckBox* cbAuto;
    QGroupBox* gbSpeed;
    QLineEdit* eName;
    QComboBox* cbPort;
    QTabWidget* pcPages;
    QWidget* tsLog;
    QMenu* miFile;
    QAction* aOpen;
    QDialog* dlgChild;

private:
    // Builds a widget whose constructor takes its text and parent, and gives it the object name
    // that catalogue ids use.
    template <typename W>
    static W* make(const char* name, QWidget* parent, const char* text) {
        auto* widget = new W(text, parent);
        widget->setObjectName(name);
        return widget;
    }
};

// Gives each test its own program directory, whose languages folder catalogue() fills.
class LoadLanguageTest : public testing::Test {
protected:
    void SetUp() override {
        // Every test starts from built-in texts, with the program directory at this test's
        // temporary folder.
        guitest::app();
        korvalis::Messages::resetAll();
        korvalis::SetProgramDir(dir.qpath());
    }
    // Resets again so translations loaded here cannot reach later tests that read the same
    // resource strings.
    void TearDown() override {
        korvalis::SetProgramDir({});
        korvalis::Messages::resetAll();
    }

    // Writes a file under languages/, the only folder LoadLanguage looks in; a name with a slash
    // places it in a sub-folder.
    void catalogue(const std::string& name, const std::string& text) {
        dir.write("languages/" + name, text);
    }

    guitest::TempDir dir;
};

TEST_F(LoadLanguageTest, TheLanguageCodeChoosesTheFiles) {
    // Only these two files match their codes: prefix, a dot, the lower-case code and .po, directly
    // inside languages.
    catalogue("tessaro.de.po",
              entry("uintfstrconsts.strnohelp", "No Help avalible", "Keine Hilfe"));
    catalogue("tessaro.en.po", entry("uintfstrconsts.strnohelp", "No Help avalible", "No help"));
    // Names that only look like catalogues of a language.
    catalogue("tessarode.po", entry("uintfstrconsts.strnohelp", "No Help avalible", "no point"));
    // Each decoy misses by one thing: no dot before the code, a suffix after .po, an upper-case
    // code, or a folder named like a catalogue with a matching file inside it.
    catalogue("tessaro.de.po.old", entry("uintfstrconsts.strnohelp", "No Help avalible", "old"));
    catalogue("tessaro.DE.po", entry("uintfstrconsts.strnohelp", "No Help avalible", "upper"));
    catalogue("folder.en.po/x.en.po", entry("uintfstrconsts.strnohelp", "No Help avalible", "sub"));

    // eNGLISCH gives en and De gives de because letters are lowered; Français gives a code with no
    // file, so the built-in text shows.
    const struct {
        const char* language;
        const char* expected;
    } cases[] = {
        {"Deutsch", "Keine Hilfe"}, {"English", "No help"},           {"eNGLISCH", "No help"},
        {"De", "Keine Hilfe"},      {"Français", "No Help avalible"},
    };
    for (const auto& c : cases) {
        // Needed for the Français case: with no file the load changes nothing, so without the
        // reset it would still show the English text from the case before.
        korvalis::Messages::resetAll();
        LoadLanguage(c.language);
        EXPECT_EQ(strNoHelp.text(), c.expected) << c.language;
    }
}

// Worked examples: P1-x keeps its digit and lowers only the P; Ölsprache leaves the non-ASCII Ö
// unchanged and yields two characters, not two bytes; names shorter than two characters come back
// whole.
TEST(LanguageCode, FirstTwoCharactersWithAsciiLettersLowered) {
    const struct {
        const char* name;
        const char* code;
    } cases[] = {
        {"Deutsch", "de"},   {"ENGLISH", "en"},  {"x", "x"},     {"", ""},
        {"Ölsprache", "Öl"}, {"Ελληνικά", "Ελ"}, {"P1-x", "p1"},
    };
    for (const auto& c : cases) EXPECT_EQ(korvalis::LanguageCode(c.name), c.code) << c.name;
}

TEST_F(LoadLanguageTest, AMessageTakesItsTranslationByIdAndAnEmptyOneChangesNothing) {
    // The id UINTFSTRCONSTS.StrNoHelp still reaches strNoHelp, so message ids match without regard
    // to case.
    catalogue("a.de.po",
              header() + entry("UINTFSTRCONSTS.StrNoHelp", "No Help avalible", "Keine Hilfe"));
    catalogue("a.en.po", header() + entry("uintfstrconsts.strnohelp", "No Help avalible", "") +
                             entry("uintfstrconsts.strhelp", "Hilfe", ""));
    LoadLanguage("Deutsch");
    EXPECT_EQ(strNoHelp.text(), "Keine Hilfe");
    // The entries without translation are not read, so their group is not
    // even set anew: the earlier translation stays.
    LoadLanguage("English");
    EXPECT_EQ(strNoHelp.text(), "Keine Hilfe");
    EXPECT_EQ(strHelp.text(), "Hilfe");
}

// Source-text matching is a fallback for messages with no id entry, and applies only within groups
// the file names; here the contexted uintfstrconsts entry names that group.
TEST_F(LoadLanguageTest, WithoutAnIdEntryTheBuiltInTextFindsTheTranslation) {
    catalogue("a.en.po", header() +
                             // Found by source text first, but the id entry below wins.
                             contexted("TFMAIN.lHelp.Caption", "Hilfe", "Aid") +
                             contexted("uintfstrconsts.strhelp", "Hilfe", "Help") +
                             entry("TFMAIN.bClose.Caption", "Schließen", "Close") +
                             entry("TFMAIN.bCancel.Caption", "abbrechen", "cancel"));
    // A preset translation, so the test can see that naming the group clears it.
    korvalis::Messages::translate("uintfstrconsts.strnohelp", "preset");
    LoadLanguage("English");
    EXPECT_EQ(strHelp.text(), "Help");
    // strClose has no id entry, so it takes Close from the TFMAIN.bClose entry, whose source text
    // equals its built-in text Schließen.
    EXPECT_EQ(strClose.text(), "Close");
    EXPECT_EQ(strCancel.text(), "Abbrechen");  // source texts match in case only
    // The group is set anew: a message without an entry is built-in again.
    EXPECT_EQ(strNoHelp.text(), "No Help avalible");
}

// The file names only the uprogrammer group, so strHelp and strSize keep their built-in texts
// although its sources match them, and find gives nullptr, so the entry added no message of its
// own.
TEST_F(LoadLanguageTest, AGroupOnlyChangesWhenTheFileNamesIt) {
    // The chip programmer's group, with this program's built-in texts.
    catalogue("varnholt.de.po", header() + entry("uprogrammer.strhelp", "Hilfe", "Help") +
                                    entry("uprogrammer.strsize", "Größe", "Size"));
    LoadLanguage("Deutsch");
    EXPECT_EQ(strHelp.text(), "Hilfe");
    EXPECT_EQ(strSize.text(), "Größe");
    EXPECT_EQ(korvalis::Messages::find("uprogrammer.strhelp"), nullptr);
}

// The files are read in name order without regard to case, so "B.de.po"
// comes after "a.de.po" although 'B' sorts before 'a' by its code.
TEST_F(LoadLanguageTest, ALaterFileNamingAGroupSetsItAnew) {
    // B.de.po is read last, so its entry replaces Help A; since it names uintfstrconsts without
    // strclose, strClose falls back to its built-in text.
    catalogue("B.de.po", header() + entry("uintfstrconsts.strhelp", "Hilfe", "Help B"));
    catalogue("a.de.po", header() + entry("uintfstrconsts.strhelp", "Hilfe", "Help A") +
                             entry("uintfstrconsts.strclose", "Schließen", "Close A"));
    LoadLanguage("Deutsch");
    EXPECT_EQ(strHelp.text(), "Help B");
    EXPECT_EQ(strClose.text(), "Schließen");
}

TEST_F(LoadLanguageTest, AFolderNamedLikeACatalogueIsPassedOver) {
    // The folder sorts before b.de.po; the load passes over it with no report and still applies
    // b.de.po.
    std::filesystem::create_directories(dir.path() / "languages" / "a.de.po");
    catalogue("b.de.po", header() + entry("uintfstrconsts.strhelp", "Hilfe", "Help B"));
    guitest::DialogRecorder dialogs;
    // An error thrown inside runGuarded appears as a recorded dialog request in the tests below,
    // so an empty list means nothing was reported.
    korvalis::runGuarded([] { LoadLanguage("Deutsch"); });
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(strHelp.text(), "Help B");
}

TEST_F(LoadLanguageTest, AMissingFolderChangesNothingAndReportsNothing) {
    // This preset must survive, because with no languages folder the load changes nothing.
    korvalis::Messages::translate("uintfstrconsts.strhelp", "Help");
    guitest::DialogRecorder dialogs;
    korvalis::runGuarded([] { LoadLanguage("Deutsch"); });
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(strHelp.text(), "Help");
}

// An id tried against a registered TfUSBAsp window, and whether it should change the label.
struct FormIdCase {
    const char* id;
    bool changes;
};
// Names each case by its id in gtest output.
void PrintTo(const FormIdCase& c, std::ostream* out) { *out << c.id; }

class FormTextId : public LoadLanguageTest, public testing::WithParamInterface<FormIdCase> {};

// The class part must be the registered class name upper-cased exactly, while component and
// property match in any case. Ids lacking a property, with an empty or unknown component, or
// naming only a class change nothing and throw nothing.
TEST_P(FormTextId, OnlyTheUpperCaseClassAddressesTheWindow) {
    TestForm page("TfUSBAsp");
    catalogue("tessaro.de.po", header() + entry(GetParam().id, "Baudrate", "Baud rate"));
    LoadLanguage("Deutsch");
    EXPECT_EQ(page.lBaudRate->text(), GetParam().changes ? "Baud rate" : "Baudrate");
}

INSTANTIATE_TEST_SUITE_P(Ids, FormTextId,
                         testing::Values(FormIdCase{"TFUSBASP.lBaudRate.Caption", true},
                                         FormIdCase{"TFUSBASP.lbaudrate.caption", true},
                                         FormIdCase{"TFUSBASP.LBAUDRATE.CAPTION", true},
                                         FormIdCase{"TfUSBAsp.lBaudRate.Caption", false},
                                         FormIdCase{"tfusbasp.lBaudRate.Caption", false},
                                         FormIdCase{"TFMAIN.lBaudRate.Caption", false},
                                         FormIdCase{"TFUSBASP.lBaudRate", false},
                                         FormIdCase{"TFUSBASP.lNoSuchLabel.Caption", false},
                                         FormIdCase{"TFUSBASP..Caption", false},
                                         FormIdCase{"TFUSBASP", false}));

// Caption sets a label, button or check box text, a group box or menu title, a tab label through
// its page, an action's text or a dialog's title; Text sets a line edit or editable combo box;
// Hint sets the tool tip.
TEST_F(LoadLanguageTest, EachTextPropertyReachesItsComponent) {
    TestForm form("TfUSBAsp");
    const struct {
        const char* id;
        std::function<QString()> shown;
    } cases[] = {
        {"TFUSBASP.lBaudRate.Caption", [&] { return form.lBaudRate->text(); }},
        {"TFUSBASP.bStart.Caption", [&] { return form.bStart->text(); }},
        {"TFUSBASP.cbAuto.Caption", [&] { return form.cbAuto->text(); }},
        {"TFUSBASP.gbSpeed.Caption", [&] { return form.gbSpeed->title(); }},
        {"TFUSBASP.eName.Text", [&] { return form.eName->text(); }},
        {"TFUSBASP.cbPort.Text", [&] { return form.cbPort->currentText(); }},
        {"TFUSBASP.tsLog.Caption", [&] { return form.pcPages->tabText(0); }},
        {"TFUSBASP.miFile.Caption", [&] { return form.miFile->title(); }},
        {"TFUSBASP.aOpen.Caption", [&] { return form.aOpen->text(); }},
        {"TFUSBASP.aOpen.Hint", [&] { return form.aOpen->toolTip(); }},
        {"TFUSBASP.bStart.Hint", [&] { return form.bStart->toolTip(); }},
        {"TFUSBASP.dlgChild.Caption", [&] { return form.dlgChild->windowTitle(); }},
    };
    std::string text = header();
    // Each entry uses its id as its source text, so no msgid repeats; a repeat would refuse the
    // whole file.
    for (const auto& c : cases) text += entry(c.id, c.id, std::string("set ") + c.id);
    catalogue("tessaro.de.po", text);
    LoadLanguage("Deutsch");
    for (const auto& c : cases) EXPECT_EQ(c.shown(), QString("set ") + c.id);
}

// Enabled, WordWrap and ShowHint are skipped without error, so the load goes on to bStart, and
// ShowHint leaves the tool tip alone where Hint would set it.
TEST_F(LoadLanguageTest, AnotherPropertyOfTheComponentIsSkipped) {
    TestForm form("TfUSBAsp");
    form.lBaudRate->setToolTip("Tipp");
    catalogue("tessaro.de.po", header() + entry("TFUSBASP.lBaudRate.Enabled", "true", "false") +
                                   entry("TFUSBASP.lBaudRate.WordWrap", "wahr", "false") +
                                   entry("TFUSBASP.lBaudRate.ShowHint", "Tipp", "as tool tip") +
                                   entry("TFUSBASP.bStart.Caption", "Start", "Go"));
    LoadLanguage("Deutsch");
    EXPECT_TRUE(form.lBaudRate->isEnabled());
    EXPECT_EQ(form.lBaudRate->text(), "Baudrate");
    EXPECT_EQ(form.lBaudRate->toolTip(), "Tipp");
    EXPECT_EQ(form.bStart->text(), "Go");
}

class MissingProperty : public LoadLanguageTest, public testing::WithParamInterface<const char*> {};

// An unknown property stops the load at its entry. strHelp and lBaudRate before it are applied,
// but bStart after it and all of b.de.po are not, and exactly one report names the property.
TEST_P(MissingProperty, StopsTheLoadAfterWhatCameBefore) {
    TestForm form("TfUSBAsp");
    // Read in this order: first a.de.po, then b.de.po.
    const std::vector<std::string> order = {"a.de.po", "b.de.po"};
    const std::string id = std::string("TFUSBASP.") + GetParam();
    catalogue(order[0], header() + entry("uintfstrconsts.strhelp", "Hilfe", "Help") +
                            entry("TFUSBASP.lBaudRate.Caption", "Baudrate", "Baud rate") +
                            entry(id, "x", "y") + entry("TFUSBASP.bStart.Caption", "Start", "Go"));
    catalogue(order[1], header() + entry("uintfstrconsts.strclose", "Schließen", "Close") +
                            entry("TFUSBASP.cbAuto.Caption", "Automatisch", "Automatic"));

    guitest::DialogRecorder dialogs;
    korvalis::runGuarded([] { LoadLanguage("Deutsch"); });
    ASSERT_EQ(dialogs.requests.size(), 1u);
    // The property starts after the dot that follows the component: for
    // TFUSBASP.lBaudRate.Caption.Size, the search from position 9 finds the dot at 18, leaving
    // Caption.Size.
    const std::string property = id.substr(id.find('.', std::string("TFUSBASP.").size()) + 1);
    EXPECT_NE(dialogs.texts()[0].toStdString().find(property), std::string::npos)
        << dialogs.texts()[0].toStdString();
    EXPECT_EQ(strHelp.text(), "Help");
    EXPECT_EQ(form.lBaudRate->text(), "Baud rate");
    EXPECT_EQ(form.bStart->text(), "Start");
    EXPECT_EQ(strClose.text(), "Schließen");
    EXPECT_EQ(form.cbAuto->text(), "Automatisch");
}

// Each is unknown for its component: a misspelled property, an extra part, a property its kind
// does not take, or a Qt property name rather than a catalogue one.
INSTANTIATE_TEST_SUITE_P(Properties, MissingProperty,
                         testing::Values("lBaudRate.Captoin", "lBaudRate.Caption.Size",
                                         "eName.Caption", "gbSpeed.Text", "lBaudRate.Text",
                                         "lBaudRate.toolTip", "lBaudRate.windowTitle"));

// Texts go only to windows registered when the load runs; a window built later keeps its built-in
// texts until the next load.
TEST_F(LoadLanguageTest, AWindowCreatedLaterShowsItsBuiltInTexts) {
    catalogue("tessaro.de.po",
              header() + entry("TFUSBASP.lBaudRate.Caption", "Baudrate", "Baud rate"));
    LoadLanguage("Deutsch");
    TestForm later("TfUSBAsp");
    EXPECT_EQ(later.lBaudRate->text(), "Baudrate");
}

TEST_F(LoadLanguageTest, TheFirstWindowOfAClassTakesTheText) {
    catalogue("tessaro.de.po",
              header() + entry("TFUSBASP.lBaudRate.Caption", "Baudrate", "Baud rate"));
    // Held in a unique_ptr so it can be destroyed mid-test, which unregisters it through the
    // destructor.
    auto first = std::make_unique<TestForm>("TfUSBAsp");
    TestForm second("TfUSBAsp");
    LoadLanguage("Deutsch");
    EXPECT_EQ(first->lBaudRate->text(), "Baud rate");
    EXPECT_EQ(second.lBaudRate->text(), "Baudrate");

    // Once the first is gone, the second is the first of its class.
    first.reset();
    LoadLanguage("Deutsch");
    EXPECT_EQ(second.lBaudRate->text(), "Baud rate");
}

// A form nested in another keeps its components out of the host's ids: only ids of its own class
// reach them.
TEST_F(LoadLanguageTest, ADockedFormKeepsItsComponentsToItself) {
    TestForm host("TfMain");
    auto* page = new TestForm("TfBootloader", &host);
    // Renamed so the host itself has no lPageLabel, leaving the nested form as the only place a
    // host id could find one.
    page->lBaudRate->setObjectName("lPageLabel");
    catalogue("tessaro.de.po", header() +
                                   contexted("TFMAIN.lPageLabel.Caption", "Baudrate", "by host") +
                                   contexted("TFMAIN.lBaudRate.Caption", "Baudrate", "host label"));
    LoadLanguage("Deutsch");
    EXPECT_EQ(page->lBaudRate->text(), "Baudrate");
    EXPECT_EQ(host.lBaudRate->text(), "host label");

    // Overwrites the same file, so the second load sees only the page's own entry.
    catalogue("tessaro.de.po",
              header() + entry("TFBOOTLOADER.lPageLabel.Caption", "Baudrate", "by page"));
    LoadLanguage("Deutsch");
    EXPECT_EQ(page->lBaudRate->text(), "by page");
}

// strSize has no id entry, but strsizeold names its group, so it matches by source text; the
// Latin-1 bytes must be converted to UTF-8 before that comparison for it to match Größe.
TEST_F(LoadLanguageTest, ALatin1CatalogueReachesMessagesAndWindowsInUtf8) {
    TestForm form("TfUSBAsp");
    catalogue("tessaro.de.po", header("ISO-8859-1") +
                                   entry("ugeneralstrconsts.strsizeold",
                                         "Gr\xf6\xdf"
                                         "e",
                                         "Gr\xf6\xdf"
                                         "e!") +
                                   entry("TFUSBASP.lBaudRate.Caption", "Baudrate", "\xc4nderung"));
    LoadLanguage("Deutsch");
    EXPECT_EQ(strSize.text(), "Größe!");
    EXPECT_EQ(form.lBaudRate->text(), "Änderung");
}

// A refused shared catalogue, the line its report gives and a fragment of its reason.
struct RefusedCase {
    const char* name;
    std::string text;
    const char* line;    // as the report gives it
    const char* reason;  // a part of the reader's text
};
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedCatalogue : public LoadLanguageTest,
                         public testing::WithParamInterface<RefusedCase> {};

// The refused file sorts first, as the shared catalogue does beside the
// programs' own.
TEST_P(RefusedCatalogue, IsReportedWithItsLineWhileTheOtherFilesApply) {
    // The refused file yields one report, with its quoted path, line and reason. The other file is
    // not named and applies in full, while the refused file's valid entry before its fault is not
    // applied.
    const RefusedCase& c = GetParam();
    TestForm form("TfUSBAsp");
    catalogue("korvalis.en.po", c.text);
    catalogue("tessaro.en.po", header() + entry("uintfstrconsts.strclose", "Schließen", "Close") +
                                   entry("TFUSBASP.lBaudRate.Caption", "Baudrate", "Baud rate"));

    guitest::DialogRecorder dialogs;
    korvalis::runGuarded([] { LoadLanguage("English"); });

    ASSERT_EQ(dialogs.requests.size(), 1u);
    const std::string report = dialogs.texts()[0].toStdString();
    const std::string file = (dir.path() / "languages" / "korvalis.en.po").string();
    EXPECT_NE(report.find("\"" + file + "\", " + c.line + ":"), std::string::npos) << report;
    EXPECT_NE(report.find(c.reason), std::string::npos) << report;
    EXPECT_EQ(report.find("tessaro.en.po"), std::string::npos) << report;
    EXPECT_EQ(strClose.text(), "Close");
    EXPECT_EQ(form.lBaudRate->text(), "Baud rate");
    // A refused file is not applied in part.
    EXPECT_EQ(strHelp.text(), "Hilfe");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedCatalogue,
    testing::Values(
        RefusedCase{"duplicate msgid",
                    header() + entry("uintfstrconsts.strhelp", "Hilfe", "Help") +
                        entry("uintfstrconsts.strcancel", "Hilfe", "Aid"),
                    "line 10", "duplicate message definition"},
        RefusedCase{"syntax slip",
                    header() + entry("uintfstrconsts.strhelp", "Hilfe", "Help") +
                        "#: uintfstrconsts.strcancel\nmsgid \"Abbrechen\"\nmsgstr \"Cancel\n\n",
                    // The reader, msgfmt alike, counts the line end it met.
                    "line 12", "end-of-line within string"},
        RefusedCase{"unknown charset",
                    header("NO-SUCH-SET") + entry("uintfstrconsts.strhelp", "Hilfe", "Help"),
                    "line 3", "NO-SUCH-SET"},
        RefusedCase{"unknown keyword",
                    header() + "#: uintfstrconsts.strhelp\nmsgid \"Hilfe\"\nmsgtext \"Help\"\n",
                    "line 7", "keyword"}),
    [](const auto& info) {
        // gtest test names allow only letters, digits and underscores, so spaces become
        // underscores.
        std::string name = info.param.name;
        for (char& c : name) {
            if (c == ' ') c = '_';
        }
        return name;
    });

// Called directly, LoadLanguage reads all files and then throws one CatalogueError naming each
// refused file with its line, while b.de.po between them is applied and not named.
TEST_F(LoadLanguageTest, EveryRefusedFileIsNamedInOneReport) {
    catalogue("a.de.po", header() + "#: uintfstrconsts.strhelp\nmsgid \"Hilfe\"\nmsgstr \"Help\n");
    catalogue("b.de.po", header() + entry("uintfstrconsts.strclose", "Schließen", "Zu"));
    catalogue("c.de.po",
              header("NO-SUCH-SET") + entry("uintfstrconsts.strcancel", "Abbrechen", "Ab"));
    try {
        LoadLanguage("Deutsch");
        FAIL() << "no error";
    } catch (const korvalis::CatalogueError& error) {
        const std::string report = error.what();
        const std::filesystem::path folder = dir.path() / "languages";
        EXPECT_NE(report.find((folder / "a.de.po").string() + "\", line 8:"), std::string::npos)
            << report;
        EXPECT_NE(report.find((folder / "c.de.po").string() + "\", line 3:"), std::string::npos)
            << report;
        EXPECT_EQ(report.find("b.de.po"), std::string::npos) << report;
    }
    EXPECT_EQ(strClose.text(), "Zu");
    EXPECT_EQ(strHelp.text(), "Hilfe");
    EXPECT_EQ(strCancel.text(), "Abbrechen");
}

// The load still stops at an unknown property; the files refused before
// it are told with it.
TEST_F(LoadLanguageTest, AnUnknownPropertyAfterARefusedFileTellsBoth) {
    // a.de.po is refused; b.de.po applies strClose and then throws PropertyError, whose text also
    // carries a.de.po's refusal; c.de.po is never read.
    TestForm form("TfUSBAsp");
    catalogue("a.de.po", header("NO-SUCH-SET") + entry("uintfstrconsts.strhelp", "Hilfe", "Help"));
    catalogue("b.de.po", header() + entry("uintfstrconsts.strclose", "Schließen", "Zu") +
                             entry("TFUSBASP.lBaudRate.Captoin", "x", "y"));
    catalogue("c.de.po", header() + entry("uintfstrconsts.strcancel", "Abbrechen", "Ab"));
    try {
        LoadLanguage("Deutsch");
        FAIL() << "no error";
    } catch (const korvalis::PropertyError& error) {
        const std::string report = error.what();
        EXPECT_NE(report.find("Captoin"), std::string::npos) << report;
        EXPECT_NE(report.find("a.de.po\", line 3:"), std::string::npos) << report;
    }
    EXPECT_EQ(strClose.text(), "Zu");
    EXPECT_EQ(strCancel.text(), "Abbrechen");
}

}  // namespace
