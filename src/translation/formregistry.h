// The program's form windows as the language switch sees them: by class
// name, with their components reached by name and their texts set by the
// name of a text property.
#pragma once

#include <QString>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class QWidget;

namespace korvalis {

// The form windows that exist, in the order they were created. A form
// joins in its constructor under its class name and leaves in its
// destructor:
//   TfMain::TfMain() { setObjectName("fMain"); Forms::add(this, "TfMain"); ... }
//   TfMain::~TfMain() { Forms::remove(this); }
// A window that was destroyed without leaving is passed over.
class Forms {
public:
    // A window that is already a member keeps its place.
    static void add(QWidget* window, std::string_view className);
    static void remove(QWidget* window);

    // The first form, in creation order, whose class name turned to upper
    // case is `upperClassName` exactly; null when there is none.
    static QWidget* find(std::string_view upperClassName);

    static bool contains(const QObject* object);
};

// The component of `window` whose object name is `name` in any case, or
// null: a descendant of the window, searched depth first in child order. A
// form docked into the window owns its components itself, so the search
// does not enter it. Objects without a name are never found.
QObject* FindComponent(const QWidget* window, std::string_view name);

// A property name that the component does not have.
class PropertyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sets a text property of a component, named as in the forms' catalogues
// (any case) by the names of the GUI class library the forms were designed
// with:
//   Caption      of forms, labels, buttons, speed buttons, check boxes, radio
//                buttons and groups, group boxes, panels, tab sheets, menu
//                items and actions
//   Hint         the tool tip of a control, menu item or action
//   Text         of edits, combo boxes and file-name edits
//   DialogTitle, Filter   of file-name edits
// A property that such a kind of control has but that holds no text (Left,
// Top, Width, Enabled, Visible, Tag, Name, its events, ...) is no text
// property: nothing is set. Every other name, one with a point in it too,
// throws PropertyError naming the property.
void SetTextProperty(QObject* component, std::string_view property, const QString& text);

// The text a text property of a component shows now, read the way
// SetTextProperty sets it; empty for a name that is no text property of it.
QString GetTextProperty(const QObject* component, std::string_view property);

// A text of a form as a catalogue addresses it.
struct FormText {
    std::string id;  // "TFMAIN.acRefresh.Hint"
    QString text;
};

// Every text property of every named component that `window` owns (the
// search of FindComponent), in child order, with the text it shows now;
// empty texts are left out.
std::vector<FormText> ListFormTexts(const QWidget* window, std::string_view className);

}  // namespace korvalis
