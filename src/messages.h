// Translatable messages.
//
// Every text a user reads in a message box, status line or dialog is a
// message: it belongs to a group named after the module that declares it,
// has a name, a built-in text and a current text. The translation id is
// "group.name" in lower case; a catalogue replaces the current text by id.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis {

struct Message {
    std::string group;
    std::string name;
    std::string builtin;
    std::string current;

    // "group.name", lower case.
    std::string id() const;
};

// The registry of all messages of the process. Messages register themselves
// during static initialisation (see ResourceString) and live until exit, so
// pointers to them stay valid.
class Messages {
public:
    // Registers a message, or returns the one already registered under the
    // same id (its built-in text is kept).
    static Message& add(std::string_view group, std::string_view name, std::string_view builtin);

    // The message with this id, in any case; null when there is none.
    static Message* find(std::string_view id);

    // Sets the current text of the message with this id. An empty text
    // changes nothing. False when no such message exists.
    static bool translate(std::string_view id, std::string_view text);

    // Every message back to its built-in text.
    static void resetAll();

    // The messages of one group (any case), in order of their ids.
    static std::vector<const Message*> group(std::string_view group);
};

// One message, declared where it is used:
//   const korvalis::ResourceString strNoHelp{"uintfstrconsts", "strNoHelp", "No Help avalible"};
// Declare resource strings in a source file that the program links for
// other reasons too, or in a header as `inline const`, so that they are
// registered before a catalogue is applied.
class ResourceString {
public:
    ResourceString(const char* group, const char* name, const char* builtin);

    const std::string& text() const { return message_->current; }
    operator const std::string&() const { return message_->current; }
    const Message& message() const { return *message_; }

private:
    Message* message_;
};

// Fills the placeholders "%s" and "%d" of a message text, left to right,
// with the arguments given as text. A placeholder without an argument and
// every other '%' stay as they are, so a translated text can never make the
// formatting read what is not there.
std::string FormatMessage(std::string_view Pattern, std::initializer_list<std::string_view> Args);

// ASCII lower case, for ids.
std::string asciiLower(std::string_view text);

}  // namespace korvalis
