// Small helpers both programs share: the settings folder, the web browser
// start, and a few texts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis {

inline constexpr char PathDelim = '/';

// The folder in which a program keeps its settings, with a trailing
// delimiter: the user's XDG config home ($XDG_CONFIG_HOME, else ~/.config)
// joined with the first character of the running executable's name followed
// by `App`. An `App` holding a delimiter names a nested folder. Nothing is
// created; the caller creates the folder before writing to it. Empty when the
// user has no home folder (neither an absolute $XDG_CONFIG_HOME nor $HOME nor
// one in the user database): the caller then keeps no settings on disk.
std::string GetConfigDir(std::string_view App);

// The shell action asked of a file type's registered program.
enum TProcessInfoTyp { piOpen, piPrint };

// The command line of the desktop's default program for files ending in
// "." `Extension`, with "%s" where the file goes. Empty when no program is
// registered; the desktop knows no print action, so always empty for piPrint.
std::string GetProcessForExtension(TProcessInfoTyp InfoTyp, std::string_view Extension);

// A program and its arguments, started without a shell.
struct ProcessStart {
    std::string program;
    std::vector<std::string> arguments;

    bool operator==(const ProcessStart&) const = default;
};

// Starts a process without waiting for it; throws std::runtime_error when it
// cannot be started.
using ProcessStarter = std::function<void(const ProcessStart&)>;

// Replaces the way OpenBrowser starts its process, so that tests can see what
// would run. An empty starter restores the real one. Returns the previous one.
ProcessStarter SetProcessStarter(ProcessStarter starter);

// The process that a registered command line (with "%s" where the file goes)
// starts for `Site`. The line is split into its arguments first, by the
// desktop's quoting rules, and the site then takes the place of each "%s",
// so no character of it takes part in the split. A "%s" that is an argument
// of its own becomes the site, whole. An argument that holds it beside other
// text may be a command line read by a shell (Exec=sh -c "... %u"), perhaps
// more than once, and so is the argument after a shell's "-c": there the site
// goes in as an address of inert characters
// only (a path as a "file://" address, every other character
// percent-encoded), which every way of reading keeps one word and the
// browser opens as the same address. A line that cannot be split, a "%s" in
// the program's place and a site that starts with "-" (it would be read as
// an option) throw std::runtime_error.
ProcessStart BrowserProcess(std::string_view Command, std::string_view Site);

// Opens `Site` (a file path or address) in the default program for ".html"
// files and returns at once, the process being BrowserProcess of the
// registered command, so no character of the site is read as part of a
// command. Does nothing
// when no program is registered (result false); a program that cannot be
// started throws std::runtime_error.
bool OpenBrowser(std::string_view Site);

// The native name of the user's language and territory, as in
// "Deutsch (Deutschland)"; empty for the C locale.
std::string GetSystemLang();

// A byte count as text: "-5 byte", "1024 byte", "1,00 Kb", "1024,00 Kb",
// "1,00 Gb", with the user's decimal separator.
std::string SizeToText(std::int64_t Size);

// 1-based byte position of the last occurrence of `Substr` in `S`; 0 when
// there is none or either is empty.
int RPos(std::string_view Substr, std::string_view S);

}  // namespace korvalis
