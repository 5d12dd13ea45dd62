/*
 * Decides which kind of component a Qt object stands for, and whether a property name is one of
 * that kind's texts, another of its properties, or neither. kindOf walks a fixed order of class
 * tests, so an earlier test wins for objects that match several. classifyProperty first asks
 * isTextProperty. It then looks the name up in the names every component has, the control names
 * when isControl allows, the container names when isContainer allows, and the table extraNames
 * picks for the kind. All tables hold lower-case names, so every lookup expects the name already
 * lowered.
 */
#include "translation/componentkinds.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <span>

namespace korvalis {
namespace {

using Names = std::span<const std::string_view>;

// Every component has these.
constexpr std::string_view kComponent[] = {"name", "tag"};

// Every control (every widget) has these, events included.
constexpr std::string_view kControl[] = {
    "left", "top", "width", "height", "align", "anchors", "autosize", "borderspacing",
    "bidimode", "color", "constraints", "cursor", "dragcursor", "dragkind", "dragmode",
    "enabled", "font", "helpcontext", "helpkeyword", "helptype", "parentbidimode",
    "parentcolor", "parentfont", "parentshowhint", "popupmenu", "showhint", "visible",
    "taborder", "tabstop", "doublebuffered", "parentdoublebuffered", "onclick", "ondblclick",
    "onmousedown", "onmouseup", "onmousemove", "onmouseenter", "onmouseleave", "onmousewheel",
    "onkeydown", "onkeypress", "onkeyup", "onutf8keypress", "onenter", "onexit", "onchange",
    "onresize", "onchangebounds", "oncontextpopup", "ondragdrop", "ondragover", "onenddrag",
    "onstartdrag", "oneditingdone", "onpaint", "onshowhint"};

// Containers: forms, panels, group boxes, tab sheets.
constexpr std::string_view kContainer[] = {"childsizing", "clientheight", "clientwidth", "autoscroll",
                              "horzscrollbar", "vertscrollbar", "docksite",
                              "usedockmanager", "ondockdrop", "ondockover", "onundock"};

// Each table below holds only what its kind adds; classifyProperty joins it with the shared lists
// above, so a form also has every control and container name. A name may appear in several tables,
// as borderwidth does, since lookups only test membership.
constexpr std::string_view kForm[] = {
    "activecontrol", "alphablend", "alphablendvalue", "bordericons", "borderstyle",
    "borderwidth", "defaultmonitor", "designtimeppi", "formstyle", "icon", "keypreview",
    "lclversion", "menu", "pixelsperinch", "position", "sessionproperties", "showintaskbar",
    "windowstate", "oncreate", "ondestroy", "onshow", "onhide", "onclose", "onclosequery",
    "onactivate", "ondeactivate", "onwindowstatechange"};

constexpr std::string_view kLabel[] = {"alignment", "focuscontrol", "layout", "showaccelchar",
                          "transparent", "wordwrap", "optimalfill"};

constexpr std::string_view kButton[] = {"action", "cancel", "default", "modalresult", "borderwidth",
                           "glyph", "numglyphs", "kind", "layout", "margin", "spacing",
                           "images", "imageindex", "showcaption"};

constexpr std::string_view kSpeedButton[] = {"action", "allowallup", "down", "flat", "glyph", "groupindex",
                                "images", "imageindex", "layout", "margin", "numglyphs",
                                "showcaption", "spacing", "transparent"};

constexpr std::string_view kCheckBox[] = {"action", "alignment", "allowgrayed", "checked", "state",
                             "wordwrap"};

constexpr std::string_view kRadioButton[] = {"action", "alignment", "checked", "wordwrap"};

// Names such as items, columns and itemindex are here because GroupBox also covers radio groups.
constexpr std::string_view kGroupBox[] = {"autofill", "columns", "columnlayout", "itemindex", "items",
                             "onselectionchanged"};

constexpr std::string_view kPanel[] = {"alignment", "bevelinner", "bevelouter", "bevelwidth", "bevelcolor",
                          "borderwidth", "borderstyle", "fullrepaint", "wordwrap"};

// Tab sheets also get the container names through isContainer, and caption through isTextProperty.
constexpr std::string_view kTabSheet[] = {"imageindex", "pageindex", "tabvisible"};

constexpr std::string_view kPageControl[] = {"activepage", "images", "multiline", "tabindex", "tabposition",
                                "tabheight", "tabwidth", "showtabs", "onchanging"};

// Menu items and actions are no controls: they have none of the control's
// bounds.
constexpr std::string_view kMenuItem[] = {
    "action", "autocheck", "bitmap", "checked", "default", "enabled", "groupindex", "imageindex",
    "radioitem", "rightjustify", "shortcut", "shortcutkey2", "showalwayscheckable",
    "submenuimages", "visible", "category", "disableifnohandler", "helpcontext", "helpkeyword",
    "helptype", "secondaryshortcuts", "onclick", "onexecute", "onupdate", "onhint", "ondrawitem",
    "onmeasureitem"};

// A main menu is no control, so besides name and tag these are all the names it has; hint is not a
// text for it either.
constexpr std::string_view kMainMenu[] = {"images", "items", "ownerdraw", "parentbidimode", "bidimode",
                             "onchange", "ondrawitem", "onmeasureitem"};

// Serves the Edit kind only. The text property is missing here because isTextProperty answers it
// first.
constexpr std::string_view kEditCommon[] = {"alignment", "autoselect", "borderstyle", "charcase",
                               "echomode", "maxlength", "numbersonly", "passwordchar",
                               "readonly"};

constexpr std::string_view kMemo[] = {"alignment", "borderstyle", "charcase", "lines", "maxlength",
                         "readonly", "scrollbars", "wantreturns", "wanttabs", "wordwrap"};

constexpr std::string_view kComboBox[] = {"arrowkeystraverselist", "autocomplete", "autodropdown",
                             "autoselect", "charcase", "dropdowncount", "itemheight",
                             "itemindex", "items", "itemwidth", "maxlength", "readonly",
                             "sorted", "style", "onselect", "ondropdown", "oncloseup"};

// Text, filter and dialogtitle are left out because isTextProperty claims them for this kind
// before these lists are consulted.
constexpr std::string_view kFileNameEdit[] = {
    "defaultext", "dialogkind", "dialogoptions", "directinput", "filename", "filterindex",
    "hidedirectories", "initialdir", "buttonwidth", "flat", "focusonbuttonclick", "glyph",
    "numglyphs", "onacceptfilename", "onbuttonclick"};

constexpr std::string_view kListBox[] = {"borderstyle", "clickonselchange", "columns", "extendedselect",
                            "integralheight", "itemheight", "itemindex", "items", "multiselect",
                            "scrollwidth", "sorted", "style", "topindex", "onselectionchange",
                            "ondrawitem"};

constexpr std::string_view kTreeView[] = {"borderstyle", "defaultitemheight", "hideselection", "images",
                             "indent", "items", "options", "readonly", "rightclickselect",
                             "rowselect", "scrollbars", "showbuttons", "showlines", "showroot",
                             "sorttype", "tooltips", "oncustomdrawitem", "onadvancedcustomdrawitem",
                             "onselectionchanged"};

constexpr std::string_view kHeaderControl[] = {"dragreorder", "images", "sections", "onsectionclick",
                                  "onsectionresize", "onsectiontrack"};

constexpr std::string_view kSplitter[] = {"autosnap", "beveled", "minsize", "resizeanchor", "resizestyle",
                             "onmoved", "oncanresize"};

constexpr std::string_view kStatusBar[] = {"autohint", "panels", "simplepanel", "simpletext", "sizegrip"};

constexpr std::string_view kProgressBar[] = {"barshowtext", "max", "min", "orientation", "position",
                                "smooth", "step", "style"};

constexpr std::string_view kSpinEdit[] = {"alignment", "autoselect", "editorenabled", "increment",
                             "maxvalue", "minvalue", "readonly", "value"};

constexpr std::string_view kImage[] = {"antialiasingmode", "center", "picture", "proportional", "stretch",
                          "transparent"};

// Enabled must be listed here because a timer is not a control and never sees the shared control
// list.
constexpr std::string_view kTimer[] = {"enabled", "interval", "ontimer", "onstarttimer", "onstoptimer"};

// A linear, exact, case-sensitive search. It finds nothing in an empty span, which is what
// extraNames returns for Control and Component.
bool in(Names names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Decides whether the shared control list applies. MainMenu is excluded even though kindOf maps a
// QMenuBar, which is a widget, to it.
bool isControl(ComponentKind kind) {
    switch (kind) {
        case ComponentKind::MenuItem:
        case ComponentKind::MainMenu:
        case ComponentKind::Timer:
        case ComponentKind::Component: return false;
        default: return true;
    }
}

// Only these four kinds get the scrolling, client-size and docking names.
bool isContainer(ComponentKind kind) {
    return kind == ComponentKind::Form || kind == ComponentKind::Panel ||
           kind == ComponentKind::GroupBox || kind == ComponentKind::TabSheet;
}

// The text properties of each kind.
bool isTextProperty(ComponentKind kind, std::string_view name) {
    using K = ComponentKind;
    // Every kind but these three has a hint text, so a menu item or a plain Control has one while
    // a timer does not.
    if (name == "hint") return kind != K::Timer && kind != K::Component && kind != K::MainMenu;
    if (name == "caption") {
        switch (kind) {
            case K::Form: case K::Label: case K::Button: case K::SpeedButton: case K::CheckBox:
            case K::RadioButton: case K::GroupBox: case K::Panel: case K::TabSheet:
            case K::MenuItem: return true;
            default: return false;
        }
    }
    // Only single-line editors expose "text". A memo's content is its lines, which kMemo lists as
    // a non-text property.
    if (name == "text") return kind == K::Edit || kind == K::ComboBox || kind == K::FileNameEdit;
    if (name == "dialogtitle" || name == "filter") return kind == K::FileNameEdit;
    return false;
}

// Returns spans over static arrays, so they stay valid after the call.
Names extraNames(ComponentKind kind) {
    using K = ComponentKind;
    switch (kind) {
        case K::Form: return kForm;
        case K::Label: return kLabel;
        case K::Button: return kButton;
        case K::SpeedButton: return kSpeedButton;
        case K::CheckBox: return kCheckBox;
        case K::RadioButton: return kRadioButton;
        case K::GroupBox: return kGroupBox;
        case K::Panel: return kPanel;
        case K::TabSheet: return kTabSheet;
        case K::PageControl: return kPageControl;
        case K::MenuItem: return kMenuItem;
        case K::MainMenu: return kMainMenu;
        case K::Edit: return kEditCommon;
        case K::Memo: return kMemo;
        case K::ComboBox: return kComboBox;
        case K::FileNameEdit: return kFileNameEdit;
        case K::ListBox: return kListBox;
        case K::TreeView: return kTreeView;
        case K::HeaderControl: return kHeaderControl;
        case K::Splitter: return kSplitter;
        case K::StatusBar: return kStatusBar;
        case K::ProgressBar: return kProgressBar;
        case K::SpinEdit: return kSpinEdit;
        case K::Image: return kImage;
        case K::Timer: return kTimer;
        case K::Control:
        case K::Component: return {};
    }
    // Reached only for a value outside the enumerators, which then gets no extra names.
    return {};
}

// A tab page's parent is the QTabWidget's internal stack, whose parent is the QTabWidget itself.
// The indexOf test keeps other children of that stack out. indexOf takes a non-const pointer,
// hence the cast.
bool isTabPage(const QWidget* widget) {
    const QWidget* stack = widget->parentWidget();
    const auto* tabs = stack != nullptr ? qobject_cast<const QTabWidget*>(stack->parentWidget())
                                        : nullptr;
    return tabs != nullptr && tabs->indexOf(const_cast<QWidget*>(widget)) >= 0;
}

}  // namespace

// Order matters. QAction and QTimer are tested first because they are not widgets. QMenu comes
// before isWindow because a menu is a popup window. Any other top-level widget is a Form whatever
// its class.
ComponentKind kindOf(const QObject* component) {
    using K = ComponentKind;
    if (qobject_cast<const QAction*>(component) != nullptr) return K::MenuItem;
    if (qobject_cast<const QTimer*>(component) != nullptr) return K::Timer;
    const auto* widget = qobject_cast<const QWidget*>(component);
    if (widget == nullptr) return K::Component;
    if (qobject_cast<const QMenu*>(widget) != nullptr) return K::MenuItem;
    if (qobject_cast<const QMenuBar*>(widget) != nullptr) return K::MainMenu;
    if (widget->isWindow()) return K::Form;
    if (isTabPage(widget)) return K::TabSheet;
    // These three match by class name through the meta-object, ahead of the Qt class casts below.
    if (widget->inherits("TFileNameEdit")) return K::FileNameEdit;
    if (widget->inherits("TProgressBar") || qobject_cast<const QProgressBar*>(widget) != nullptr) {
        return K::ProgressBar;
    }
    if (widget->inherits("TImage")) return K::Image;
    // Subclasses come before their bases: QCheckBox, QRadioButton and QToolButton are all
    // QAbstractButtons, and only the rest become Button.
    if (qobject_cast<const QLabel*>(widget) != nullptr) return K::Label;
    if (qobject_cast<const QCheckBox*>(widget) != nullptr) return K::CheckBox;
    if (qobject_cast<const QRadioButton*>(widget) != nullptr) return K::RadioButton;
    if (qobject_cast<const QToolButton*>(widget) != nullptr) return K::SpeedButton;
    if (qobject_cast<const QAbstractButton*>(widget) != nullptr) return K::Button;
    if (qobject_cast<const QGroupBox*>(widget) != nullptr) return K::GroupBox;
    if (qobject_cast<const QTabWidget*>(widget) != nullptr) return K::PageControl;
    if (qobject_cast<const QLineEdit*>(widget) != nullptr) return K::Edit;
    if (qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
        qobject_cast<const QTextEdit*>(widget) != nullptr) {
        return K::Memo;
    }
    if (qobject_cast<const QComboBox*>(widget) != nullptr) return K::ComboBox;
    if (qobject_cast<const QHeaderView*>(widget) != nullptr) return K::HeaderControl;
    if (qobject_cast<const QTreeView*>(widget) != nullptr) return K::TreeView;
    if (qobject_cast<const QListView*>(widget) != nullptr) return K::ListBox;
    if (qobject_cast<const QSplitter*>(widget) != nullptr) return K::Splitter;
    if (qobject_cast<const QStatusBar*>(widget) != nullptr) return K::StatusBar;
    if (qobject_cast<const QAbstractSpinBox*>(widget) != nullptr) return K::SpinEdit;
    // Frames come last because QLabel, QSplitter and the text and item views are frames too. Only
    // a remaining plain frame becomes a Panel.
    if (qobject_cast<const QFrame*>(widget) != nullptr) return K::Panel;
    return K::Control;
}

// Examples: (Label, "caption") is Text. (Label, "left") is NoText through the control list.
// (Timer, "left") is Missing, since a timer is not a control and kTimer lacks it. (Timer, "hint")
// is Missing, since no table lists it.
PropertyClass classifyProperty(ComponentKind kind, std::string_view lowerName) {
    if (isTextProperty(kind, lowerName)) return PropertyClass::Text;
    const bool known = in(kComponent, lowerName) || (isControl(kind) && in(kControl, lowerName)) ||
                       (isContainer(kind) && in(kContainer, lowerName)) ||
                       in(extraNames(kind), lowerName);
    return known ? PropertyClass::NoText : PropertyClass::Missing;
}

}  // namespace korvalis
