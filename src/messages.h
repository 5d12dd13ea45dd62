// Translatable messages.
//
// Every text a user reads in a message box, status line or dialog is a
// message: it belongs to a group named after the module that declares it,
// has a name, a built-in text and a current text. The translation id is
// "group.name" in lower case; a catalogue replaces the current text by id.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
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

    // Every message of the process, in order of their ids.
    static std::vector<const Message*> all();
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

// One argument of FormatMessage: a text, an integer or a floating-point
// number. It converts implicitly, so callers write
//   FormatMessage(strProgrammingPage.text(), {page})
//   FormatMessage(strCatalogueUnreadable.text(), {file.string(), reason})
class FormatArg {
public:
    enum class Kind { Text, Signed, Unsigned, Float };

    FormatArg(std::string_view text) : kind_(Kind::Text), text_(text) {}
    FormatArg(const std::string& text) : kind_(Kind::Text), text_(text) {}
    FormatArg(const char* text) : kind_(Kind::Text), text_(text != nullptr ? text : "") {}
    template <std::integral T>
    FormatArg(T number)
        : kind_(std::is_signed_v<T> ? Kind::Signed : Kind::Unsigned),
          integer_(static_cast<std::uint64_t>(number)),
          bits_(static_cast<int>(sizeof(T) * 8)) {}
    template <std::floating_point T>
    FormatArg(T number) : kind_(Kind::Float), float_(static_cast<double>(number)) {}

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    // The integer as its own type holds it: two's complement in `bits()` bits.
    std::uint64_t bitsOfInteger() const { return integer_; }
    int bits() const { return bits_; }
    double floating() const { return float_; }

private:
    Kind kind_;
    std::string text_;
    std::uint64_t integer_ = 0;
    int bits_ = 64;
    double float_ = 0;
};

// Fills the placeholders of a message text, left to right, in the printf
// forms a translator may write: "%" [flags -+ 0#] [width] ["." precision]
// [length h l ll L, ignored] and one of d i u x X f s; "%%" is one '%'.
// Numbers from "%f" carry the user's decimal separator, two decimals unless
// a precision says otherwise; "%d" and "%x" take a precision as the least
// number of digits ("%.2x" of 10 is "0a"); "%s" takes it as the most
// characters.
//
// The formatting never reads what is not there: a placeholder without an
// argument, one it does not know ("%n", "%*d") and a lone '%' stay as
// written. An argument of another kind than its placeholder is converted
// (a number for "%s" is written as one; a text for "%d" or "%f" counts as
// the number it spells, else stands as written; a floating-point number for
// "%d" is rounded).
std::string FormatMessage(std::string_view Pattern, std::initializer_list<FormatArg> Args);

// ASCII lower case, for ids.
std::string asciiLower(std::string_view text);

}  // namespace korvalis
