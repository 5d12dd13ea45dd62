// The kinds of component that catalogues address, and the property names
// each kind has. Catalogues name properties as the programs' forms were
// designed: by the names of the original GUI class library ("Caption",
// "Hint", "Left", "Enabled", ...), which map onto the Qt widgets that stand
// in for those controls.
#pragma once

#include <string_view>

class QObject;

namespace korvalis {

enum class ComponentKind {
    Form,
    Label,
    Button,
    SpeedButton,
    CheckBox,
    RadioButton,
    GroupBox,  // group boxes and radio groups
    Panel,
    TabSheet,
    PageControl,
    MenuItem,  // menu items, sub-menus and actions
    MainMenu,
    Edit,
    Memo,
    ComboBox,
    FileNameEdit,
    ListBox,
    TreeView,
    HeaderControl,
    Splitter,
    StatusBar,
    ProgressBar,
    SpinEdit,
    Image,
    Timer,
    Control,    // any other widget
    Component,  // any other named object
};

ComponentKind kindOf(const QObject* component);

enum class PropertyClass {
    Text,     // a text the catalogue may set
    NoText,   // a property of that kind of control that holds no text
    Missing,  // no control of that kind has such a property
};

// `lowerName` is the property name in ASCII lower case.
PropertyClass classifyProperty(ComponentKind kind, std::string_view lowerName);

}  // namespace korvalis
