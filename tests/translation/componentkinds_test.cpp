/*
 * Tests how the translation layer sees Qt objects. kindOf maps an object to a designer-style kind,
 * and classifyProperty says whether a lowercased property name of that kind holds text, holds no
 * text, or does not exist. SetTextProperty writes a text under such a name, whatever the name's
 * case. ListFormTexts collects a form's texts under ids of the form FORM.object.property and
 * leaves out forms registered separately through Forms. Each test creates the application through
 * guitest::app before it makes any widget.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>

#include "gui/filenameedit.h"
#include "guitest.h"
#include "messages.h"
#include "translation/componentkinds.h"
#include "translation/formregistry.h"

namespace {

using korvalis::PropertyClass;
using Make = std::function<QObject*(QWidget* form)>;

// One property of one control kind: a factory that builds the control under a form, the property
// name as written in a form file, and the expected class.
struct KindCase {
    const char* kind;
    Make make;
    const char* property;
    PropertyClass expected;
};
// Names the case as kind.property in gtest output.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.kind << "." << c.property; }

template <typename T>
Make widget() {
    // The new widget is parented to the form, so it is deleted with it.
    return [](QWidget* form) -> QObject* { return new T(form); };
}

// addTab reparents the page into the tab widget, which is what makes it a tab sheet and not a
// plain widget.
QObject* tabPage(QWidget* form) {
    auto* tabs = new QTabWidget(form);
    auto* page = new QWidget;
    tabs->addTab(page, "Seite");
    return page;
}

QObject* action(QWidget* form) { return new QAction("Öffnen", form); }
QObject* timer(QWidget* form) { return new QTimer(form); }
// Returns the form itself, so the form's own kind is tested.
QObject* form(QWidget* form) { return form; }

// Single-letter aliases that keep the case table short.
constexpr auto T = PropertyClass::Text;
constexpr auto N = PropertyClass::NoText;
constexpr auto M = PropertyClass::Missing;

class PropertiesOfAKind : public testing::TestWithParam<KindCase> {};

TEST_P(PropertiesOfAKind, AreTextNoTextOrMissingAsTheDesignedControlHasThem) {
    guitest::app();
    QWidget window;
    QObject* component = GetParam().make(&window);
    // Names are lowercased before classifying, so the mixed case in the table must not matter.
    const std::string name = korvalis::asciiLower(GetParam().property);
    EXPECT_EQ(korvalis::classifyProperty(korvalis::kindOf(component), name), GetParam().expected);
}

// The same name can fall in different classes for different kinds: Caption is text on a label but
// missing on a page control and an edit, and Text is missing on a label but text on an edit.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PropertiesOfAKind,
    testing::Values(
        KindCase{"form", form, "Caption", T}, KindCase{"form", form, "ClientWidth", N},
        KindCase{"form", form, "OnCloseQuery", N}, KindCase{"form", form, "Text", M},
        KindCase{"label", widget<QLabel>(), "Caption", T},
        KindCase{"label", widget<QLabel>(), "Left", N},
        KindCase{"label", widget<QLabel>(), "WordWrap", N},
        KindCase{"label", widget<QLabel>(), "Text", M},
        KindCase{"label", widget<QLabel>(), "toolTip", M},
        KindCase{"button", widget<QPushButton>(), "Caption", T},
        KindCase{"button", widget<QPushButton>(), "ModalResult", N},
        KindCase{"speed button", widget<QToolButton>(), "Hint", T},
        KindCase{"speed button", widget<QToolButton>(), "Down", N},
        KindCase{"check box", widget<QCheckBox>(), "Caption", T},
        KindCase{"check box", widget<QCheckBox>(), "Checked", N},
        KindCase{"group box", widget<QGroupBox>(), "Caption", T},
        KindCase{"group box", widget<QGroupBox>(), "Items", N},
        KindCase{"group box", widget<QGroupBox>(), "Text", M},
        KindCase{"panel", widget<QFrame>(), "Caption", T},
        KindCase{"panel", widget<QFrame>(), "BevelOuter", N},
        KindCase{"tab sheet", tabPage, "Caption", T},
        KindCase{"tab sheet", tabPage, "TabVisible", N},
        KindCase{"page control", widget<QTabWidget>(), "ActivePage", N},
        KindCase{"page control", widget<QTabWidget>(), "Caption", M},
        KindCase{"menu item", widget<QMenu>(), "Caption", T},
        KindCase{"action", action, "Caption", T}, KindCase{"action", action, "Hint", T},
        KindCase{"action", action, "ShortCut", N}, KindCase{"action", action, "Visible", N},
        KindCase{"action", action, "Left", M},
        KindCase{"edit", widget<QLineEdit>(), "Text", T},
        KindCase{"edit", widget<QLineEdit>(), "MaxLength", N},
        KindCase{"edit", widget<QLineEdit>(), "Caption", M},
        KindCase{"memo", widget<QPlainTextEdit>(), "Lines", N},
        KindCase{"combo box", widget<QComboBox>(), "Text", T},
        KindCase{"combo box", widget<QComboBox>(), "ItemIndex", N},
        KindCase{"file-name edit", widget<TFileNameEdit>(), "Text", T},
        KindCase{"file-name edit", widget<TFileNameEdit>(), "DialogTitle", T},
        KindCase{"file-name edit", widget<TFileNameEdit>(), "Filter", T},
        KindCase{"file-name edit", widget<TFileNameEdit>(), "InitialDir", N},
        KindCase{"list box", widget<QListWidget>(), "Items", N},
        KindCase{"list box", widget<QListWidget>(), "Filter", M},
        KindCase{"tree view", widget<QTreeWidget>(), "ShowRoot", N},
        KindCase{"splitter", widget<QSplitter>(), "ResizeAnchor", N},
        KindCase{"status bar", widget<QStatusBar>(), "SimplePanel", N},
        KindCase{"timer", timer, "Enabled", N}, KindCase{"timer", timer, "Interval", N},
        KindCase{"timer", timer, "Tag", N}, KindCase{"timer", timer, "Hint", M},
        KindCase{"timer", timer, "Width", M}));

// A panel that draws its own caption, as the board tool's page host does.
class CaptionPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString caption MEMBER caption)
public:
    using QFrame::QFrame;
    // Exposed as the Qt property caption; the test below expects SetTextProperty's Caption to
    // reach it.
    QString caption;
};

// The property names are written in three different cases, which checks that matching ignores
// case.
TEST(SetTextProperty, ReachesTheTextsOfFileNameEditsAndPanels) {
    guitest::app();
    QWidget window;
    auto* edit = new TFileNameEdit(&window);
    auto* panel = new CaptionPanel(&window);
    korvalis::SetTextProperty(edit, "Text", "a.hex");
    korvalis::SetTextProperty(edit, "DIALOGTITLE", "Datei wählen");
    korvalis::SetTextProperty(edit, "filter", "Hex|*.hex");
    korvalis::SetTextProperty(panel, "Caption", "Bitte Spezialsoftware verwenden");
    // The file-name edit's Text is read back through FileName().
    EXPECT_EQ(edit->FileName(), "a.hex");
    EXPECT_EQ(edit->DialogTitle, "Datei wählen");
    EXPECT_EQ(edit->Filter, "Hex|*.hex");
    EXPECT_EQ(panel->caption, "Bitte Spezialsoftware verwenden");
}

// Width and Visible are non-text properties of a label, so writing them changes nothing. Interval
// is no property of a label at all, so it throws PropertyError.
TEST(SetTextProperty, LeavesAControlUnchangedForAPropertyWithoutText) {
    guitest::app();
    QWidget window;
    auto* label = new QLabel("Baudrate", &window);
    korvalis::SetTextProperty(label, "Width", "12");
    korvalis::SetTextProperty(label, "Visible", "False");
    EXPECT_EQ(label->text(), "Baudrate");
    EXPECT_FALSE(label->isHidden());
    EXPECT_THROW(korvalis::SetTextProperty(label, "Interval", "1"), korvalis::PropertyError);
}

// The window title, the unnamed label, the empty Text and DialogTitle of feFile, and the docked
// form's label are all absent from the expected list.
TEST(ListFormTexts, NamesEveryShownTextOfTheFormsOwnComponents) {
    guitest::app();
    QWidget window;
    window.setWindowTitle("Info");
    auto* label = new QLabel("Baudrate", &window);
    label->setObjectName("lBaudRate");
    auto* unnamed = new QLabel("ohne Namen", &window);
    (void)unnamed;
    auto* button = new QPushButton("Start", &window);
    button->setObjectName("bStart");
    button->setToolTip("startet");
    auto* action = new QAction("Öffnen", &window);
    action->setObjectName("acOpen");
    auto* edit = new TFileNameEdit(&window);
    edit->setObjectName("feFile");
    edit->Filter = "Hex|*.hex";
    // A form docked into the window keeps its texts to itself.
    QWidget docked(&window);
    // Registering it as a form of its own is what keeps its label out of the window's list.
    korvalis::Forms::add(&docked, "TfDocked");
    auto* inner = new QLabel("innen", &docked);
    inner->setObjectName("lInner");

    std::vector<std::pair<std::string, QString>> listed;
    for (const auto& text : korvalis::ListFormTexts(&window, "TfTest")) {
        listed.emplace_back(text.id, text.text);
    }
    // Removed before the stack widget goes out of scope, so the registry keeps no pointer to it.
    korvalis::Forms::remove(&docked);
    // The comparison is order-sensitive: the texts must come in the order their components were
    // created, and within a component Caption comes before Hint.
    const std::vector<std::pair<std::string, QString>> expected = {
        {"TFTEST.lBaudRate.Caption", "Baudrate"}, {"TFTEST.bStart.Caption", "Start"},
        {"TFTEST.bStart.Hint", "startet"},        {"TFTEST.acOpen.Caption", "Öffnen"},
        {"TFTEST.feFile.Filter", "Hex|*.hex"}};
    EXPECT_EQ(listed, expected);
}

}  // namespace

#include "componentkinds_test.moc"
