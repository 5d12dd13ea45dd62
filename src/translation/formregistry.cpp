/*
 * Keeps a process-wide list of open form windows under their upper-case class names, finds a
 * form's components by case-insensitive object name, and reads, writes and lists the catalogue's
 * text properties on them. Every read and write first classifies the name through kindOf and
 * classifyProperty. Only text properties reach the per-type getters and setters, which map
 * Caption, Hint, Text, DialogTitle and Filter onto the matching Qt calls or named properties.
 * Searches and listings walk the object tree depth first. They pass over objects whose names start
 * with "qt_" and skip any child that is itself a registered form, so a form nested in another
 * keeps its own components.
 */
#include "translation/formregistry.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "gui/filenameedit.h"
#include "messages.h"
#include "translation/componentkinds.h"

namespace korvalis {
namespace {

const ResourceString strUnknownProperty{"utils", "strUnknownProperty", "Unknown property: \"%s\""};

// QPointer turns null once the window is destroyed. The entry then stays in the list until remove,
// but find never returns it.
struct FormWindow {
    QPointer<QWidget> window;
    std::string upperClassName;
};

// A function-local static, built on first use.
std::vector<FormWindow>& forms() {
    static std::vector<FormWindow> windows;
    return windows;
}

// Changes only a to z; other bytes, UTF-8 included, pass unchanged.
std::string asciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Qt names the parts it builds a widget from ("qt_spinbox_lineedit",
// "qt_tabwidget_stackedwidget"); they are no components of the form, though
// the form's own components can sit inside them.
bool isQtPart(const QObject* object) {
    return object->objectName().startsWith(QLatin1String("qt_"));
}

// An object with an empty name never matches, even when lowerName is empty too.
bool named(const QObject* object, const std::string& lowerName) {
    return !object->objectName().isEmpty() &&
           asciiLower(object->objectName().toStdString()) == lowerName;
}

// Depth first, testing a child before its descendants, and returns the first match. Registered
// forms are skipped with their whole subtree. Qt's own parts are searched through but never
// returned.
QObject* findOwned(const QObject* parent, const std::string& lowerName) {
    for (QObject* child : parent->children()) {
        if (Forms::contains(child)) continue;
        if (!isQtPart(child) && named(child, lowerName)) return child;
        if (QObject* found = findOwned(child, lowerName)) return found;
    }
    return nullptr;
}

// The tab widget that shows `page` as one of its tabs, or null.
QTabWidget* tabsShowing(QWidget* page) {
    // The same parent-of-stack test as isTabPage in componentkinds.cpp.
    QWidget* stack = page->parentWidget();
    auto* tabs = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    return tabs != nullptr && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

// The branch order follows kindOf: menu before window, and tab page before label or button, since
// a page's caption is its tab text. Anything else falls back to setProperty("caption"). Qt returns
// false there unless the widget declares such a property, though the value is still stored;
// SetTextProperty ignores the result.
bool setCaption(QObject* component, const QString& text) {
    if (auto* action = qobject_cast<QAction*>(component)) {
        action->setText(text);
        return true;
    }
    auto* widget = qobject_cast<QWidget*>(component);
    if (widget == nullptr) return false;
    // A menu is a popup window too; its caption is its title.
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
        menu->setTitle(text);
    } else if (widget->isWindow()) {
        widget->setWindowTitle(text);
    } else if (QTabWidget* tabs = tabsShowing(widget)) {
        tabs->setTabText(tabs->indexOf(widget), text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(text);
    } else {
        // Panels that draw a caption of their own carry it as a property.
        return widget->setProperty("caption", text);
    }
    return true;
}

bool setHint(QObject* component, const QString& text) {
    if (auto* action = qobject_cast<QAction*>(component)) {
        action->setToolTip(text);
    } else if (auto* widget = qobject_cast<QWidget*>(component)) {
        widget->setToolTip(text);
    } else {
        return false;
    }
    return true;
}

// For a combo box, Qt sets the edit text when the box is editable, and otherwise selects the
// matching item if there is one.
bool setText(QObject* component, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(component)) {
        edit->setText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(component)) {
        combo->setCurrentText(text);
    } else if (auto* fileName = qobject_cast<TFileNameEdit*>(component)) {
        fileName->setFileName(text);
    } else {
        return false;
    }
    return true;
}

// Uses the capitalised property names "Filter" and "DialogTitle"; GetTextProperty reads the same
// names back.
bool setFilter(QObject* component, const QString& text) {
    return component->setProperty("Filter", text);
}

bool setDialogTitle(QObject* component, const QString& text) {
    return component->setProperty("DialogTitle", text);
}

// Mirrors setCaption branch for branch, so each read meets the place the write went to.
QString captionOf(const QObject* component) {
    if (const auto* action = qobject_cast<const QAction*>(component)) return action->text();
    const auto* widget = qobject_cast<const QWidget*>(component);
    if (widget == nullptr) return {};
    if (const auto* menu = qobject_cast<const QMenu*>(widget)) return menu->title();
    if (widget->isWindow()) return widget->windowTitle();
    if (QTabWidget* tabs = tabsShowing(const_cast<QWidget*>(widget))) {
        return tabs->tabText(tabs->indexOf(const_cast<QWidget*>(widget)));
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
    return widget->property("caption").toString();
}

// Qt reports an action's text, with '&' removed, as its tool tip when none is set. For example,
// "&Open" with no tip yields "Open", which equals the stripped text, so the hint is empty. An
// explicit tip equal to that text is reported as empty too.
QString hintOf(const QObject* component) {
    if (const auto* action = qobject_cast<const QAction*>(component)) {
        // An action without a tool tip of its own reports its text.
        return action->toolTip() == action->text().remove(QLatin1Char('&')) ? QString()
                                                                            : action->toolTip();
    }
    if (const auto* widget = qobject_cast<const QWidget*>(component)) return widget->toolTip();
    return {};
}

QString textOf(const QObject* component) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(component)) return edit->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(component)) return combo->currentText();
    if (const auto* fileName = qobject_cast<const TFileNameEdit*>(component)) {
        return fileName->FileName();
    }
    return {};
}

// Spelt as catalogues spell them; each becomes the last part of a listed key.
constexpr std::string_view kTextPropertyNames[] = {"Caption", "Hint", "Text", "DialogTitle",
                                                   "Filter"};

// Only named objects outside Qt's parts contribute, but the recursion still enters unnamed
// children and Qt parts. Each name goes through GetTextProperty, so only the kind's own text names
// that have a non-empty value appear. A button "btnOk" captioned "OK" under the prefix
// "TMAINFORM." gives the key "TMAINFORM.btnOk.Caption".
void collectTexts(const QObject* parent, const std::string& prefix,
                  std::vector<FormText>& texts) {
    for (const QObject* child : parent->children()) {
        if (Forms::contains(child)) continue;
        if (!child->objectName().isEmpty() && !isQtPart(child)) {
            for (std::string_view property : kTextPropertyNames) {
                const QString text = GetTextProperty(child, property);
                if (text.isEmpty()) continue;
                texts.push_back({prefix + child->objectName().toStdString() + "." +
                                     std::string(property),
                                 text});
            }
        }
        collectTexts(child, prefix, texts);
    }
}

}  // namespace

// Adding a window that is already listed does nothing.
void Forms::add(QWidget* window, std::string_view className) {
    if (contains(window)) return;
    forms().push_back({window, asciiUpper(className)});
}

void Forms::remove(QWidget* window) {
    std::erase_if(forms(), [window](const FormWindow& form) { return form.window == window; });
}

// Compares exactly, so callers pass the class name already upper-cased. Destroyed windows are
// skipped.
QWidget* Forms::find(std::string_view upperClassName) {
    for (const FormWindow& form : forms()) {
        if (form.window && form.upperClassName == upperClassName) return form.window;
    }
    return nullptr;
}

bool Forms::contains(const QObject* object) {
    return std::any_of(forms().begin(), forms().end(),
                       [object](const FormWindow& form) { return form.window == object; });
}

// Searches the window's descendants only, never the window itself.
QObject* FindComponent(const QWidget* window, std::string_view name) {
    return findOwned(window, asciiLower(name));
}

// Returns empty both for a non-text and for an unknown property; unlike SetTextProperty, it never
// throws.
QString GetTextProperty(const QObject* component, std::string_view property) {
    const std::string name = asciiLower(property);
    if (classifyProperty(kindOf(component), name) != PropertyClass::Text) return {};
    if (name == "caption") return captionOf(component);
    if (name == "hint") return hintOf(component);
    if (name == "text") return textOf(component);
    if (name == "filter") return component->property("Filter").toString();
    if (name == "dialogtitle") return component->property("DialogTitle").toString();
    return {};
}

std::vector<FormText> ListFormTexts(const QWidget* window, std::string_view className) {
    std::vector<FormText> texts;
    const std::string prefix = asciiUpper(className) + ".";
    collectTexts(window, prefix, texts);
    return texts;
}

// A name classed as Text always matches one setter, since isTextProperty accepts only these five
// names. NoText names are silently ignored.
void SetTextProperty(QObject* component, std::string_view property, const QString& text) {
    using Setter = bool (*)(QObject*, const QString&);
    static const std::pair<std::string_view, Setter> setters[] = {{"caption", setCaption},
                                                                  {"hint", setHint},
                                                                  {"text", setText},
                                                                  {"filter", setFilter},
                                                                  {"dialogtitle", setDialogTitle}};
    const std::string name = asciiLower(property);
    switch (classifyProperty(kindOf(component), name)) {
        case PropertyClass::Text:
            for (const auto& [textName, set] : setters) {
                if (name == textName) {
                    set(component, text);
                    return;
                }
            }
            return;
        case PropertyClass::NoText: return;
        case PropertyClass::Missing: break;
    }
    // Only names no control of this kind has reach here. The message quotes the property as the
    // caller spelt it.
    throw PropertyError(FormatMessage(strUnknownProperty.text(), {property}));
}

}  // namespace korvalis
