#include <gio/gio.h>

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "messages.h"
#include "platform/utils.h"

namespace korvalis {

namespace {

const ResourceString strCannotExecute{"utils", "strCannotExecute", "Failed to execute"};
const ResourceString strSiteNotQuotable{"utils", "strSiteNotQuotable",
                                        "the address cannot be put safely into this command"};

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
struct GStrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

// The content type that the shared MIME database gives files ending in
// "." `Extension` (".html" is "text/html"); empty for an unknown ending.
std::string contentTypeFor(std::string_view Extension) {
    std::string name = "file.";
    name += Extension;
    const std::unique_ptr<gchar, GFree> type(
        g_content_type_guess(name.c_str(), nullptr, 0, nullptr));
    if (!type || g_content_type_is_unknown(type.get())) return {};
    return type.get();
}

// A desktop entry's Exec line as a command with "%s" where the file goes.
// Codes for files and addresses become "%s", "%%" a percent sign; the others
// (icon, name, entry location, deprecated ones) mean nothing to a browser
// start and are dropped. A line without a file code gets the file at its end,
// as the desktop does when it starts such a program.
std::string withFilePlaceholder(std::string_view exec) {
    std::string command;
    bool hasFile = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '%' || i + 1 == exec.size()) {
            command += exec[i];
            continue;
        }
        const char code = exec[++i];
        if (code == '%') {
            command += '%';
        } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
            command += "%s";
            hasFile = true;
        }
    }
    if (!hasFile) command += " %s";
    return command;
}

bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string trimmed(std::string text) {
    while (!text.empty() && isBlankOrControl(text.back())) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isBlankOrControl(text[start])) ++start;
    return text.substr(start);
}

[[noreturn]] void cannotExecute(std::string_view what, std::string_view reason) {
    std::string message = strCannotExecute.text();
    message += " ";
    message += what;
    message += ": ";
    message += reason;
    throw std::runtime_error(message);
}

// Stands for the site while the command is split: a control character that
// no registered command holds.
constexpr char kSiteMark = '\x01';

[[noreturn]] void notQuotable(std::string_view command) {
    cannotExecute(command, strSiteNotQuotable.text());
}

// ASCII only: bytes of other characters are encoded whatever the locale.
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlnum(char c) { return isAsciiLetter(c) || isAsciiDigit(c); }
bool isHexDigit(char c) {
    return isAsciiDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Characters that no shell reads as anything but part of a word wherever they
// stand inside one, also when the text is read a second time (eval, a nested
// "sh -c", a here-document). "#" only opens a comment at a word's start, and
// the text starts with its scheme.
bool inertInAWord(char c) {
    return isAsciiAlnum(c) || std::string_view("._/:-=,+@?#").find(c) != std::string_view::npos;
}

// The site as an address made of inert characters only: a path becomes a
// "file://" address, and every other character is percent-encoded, which
// leaves the address the browser opens the same. An escape already there
// stays; a lone "%" is encoded.
std::string inertAddress(std::string_view Site) {
    if (Site.empty()) return {};
    const bool hasScheme = [&] {
        const std::size_t colon = Site.find(':');
        if (colon == std::string_view::npos || colon == 0) return false;
        if (!isAsciiLetter(Site[0])) return false;
        return std::all_of(Site.begin(), Site.begin() + colon, [](char c) {
            return isAsciiAlnum(c) || c == '+' || c == '.' || c == '-';
        });
    }();
    const std::string address =
        hasScheme ? std::string(Site)
                  : "file://" + std::filesystem::absolute(std::string(Site)).string();
    std::string out;
    for (std::size_t i = 0; i < address.size(); ++i) {
        const char c = address[i];
        const bool escape =
            c == '%' && i + 2 < address.size() && isHexDigit(address[i + 1]) &&
            isHexDigit(address[i + 2]);
        if (inertInAWord(c) || escape) {
            out += c;
        } else {
            static const char* const digits = "0123456789ABCDEF";
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

std::string replaceMarks(std::string_view text, std::string_view with) {
    std::string out;
    for (const char c : text) {
        if (c == kSiteMark) {
            out += with;
        } else {
            out += c;
        }
    }
    return out;
}

bool isShell(std::string_view program) {
    const std::string name = std::filesystem::path(program).filename().string();
    return name == "sh" || name == "bash" || name == "dash" || name == "zsh" || name == "ksh" ||
           name == "mksh" || name == "fish";
}

// "-c", or short options that hold it ("-lc", "-ec").
bool isCommandOption(std::string_view argument) {
    return argument.size() >= 2 && argument[0] == '-' && argument[1] != '-' &&
           argument.find('c') != std::string_view::npos &&
           std::all_of(argument.begin() + 1, argument.end(), isAsciiLetter);
}

// One argument of the split command with the site in the place of its marks.
// A mark that is the whole argument becomes the site as it is, unless the
// argument is a shell's line (the one after its "-c"). An argument that is a
// shell's line, or holds the mark beside other text, may be read by a shell,
// maybe more than once (Exec=sh -c "... %u"), and no quoting keeps a site
// whole through every way a shell can read it: there the site goes in as its
// inert address, one word whatever reads it.
std::string withSite(std::string_view argument, std::string_view Site, bool shellLine) {
    if (argument.find(kSiteMark) == std::string_view::npos) return std::string(argument);
    if (!shellLine && argument.size() == 1) return std::string(Site);
    return replaceMarks(argument, inertAddress(Site));
}

// Detached: the browser runs in a session of its own and outlives nothing of
// ours; nothing is kept of it.
void startDetached(const ProcessStart& start) {
    QProcess process;
    process.setProgram(QString::fromStdString(start.program));
    QStringList arguments;
    for (const std::string& argument : start.arguments)
        arguments << QString::fromStdString(argument);
    process.setArguments(arguments);
    if (!process.startDetached()) cannotExecute(start.program, process.errorString().toStdString());
}

ProcessStarter& processStarter() {
    static ProcessStarter starter = startDetached;
    return starter;
}

}  // namespace

std::string GetProcessForExtension(TProcessInfoTyp InfoTyp, std::string_view Extension) {
    if (InfoTyp != piOpen) return {};
    const std::string type = contentTypeFor(Extension);
    if (type.empty()) return {};
    const std::unique_ptr<GAppInfo, GObjectUnref> app(
        g_app_info_get_default_for_type(type.c_str(), FALSE));
    if (!app) return {};
    const char* exec = g_app_info_get_commandline(app.get());
    return exec ? trimmed(withFilePlaceholder(exec)) : std::string{};
}

ProcessStarter SetProcessStarter(ProcessStarter starter) {
    ProcessStarter previous = std::move(processStarter());
    processStarter() = starter ? std::move(starter) : startDetached;
    return previous;
}

ProcessStart BrowserProcess(std::string_view Command, std::string_view Site) {
    // A site that starts with "-" would be read as an option.
    if (Command.find(kSiteMark) != std::string_view::npos || Site.starts_with('-'))
        notQuotable(Command);
    std::string line;
    for (std::size_t i = 0; i < Command.size(); ++i) {
        if (Command[i] == '%' && i + 1 < Command.size() && Command[i + 1] == 's') {
            line += kSiteMark;
            ++i;
        } else {
            line += Command[i];
        }
    }
    // Split by the desktop's quoting rules before the site goes in: the site
    // is never read as part of the line, and a comment in it drops the mark.
    gchar** argv = nullptr;
    GError* rawError = nullptr;
    const bool parsed = g_shell_parse_argv(line.c_str(), nullptr, &argv, &rawError);
    const std::unique_ptr<gchar*, GStrvFree> arguments(argv);
    const std::unique_ptr<GError, GErrorFree> error(rawError);
    if (!parsed) cannotExecute(Command, error->message);

    ProcessStart start;
    start.program = arguments.get()[0];
    // The site is no program to start.
    if (start.program.find(kSiteMark) != std::string::npos) notQuotable(Command);
    for (gchar** argument = arguments.get() + 1; *argument; ++argument) {
        // The argument after a shell's "-c" is a line the shell reads, also
        // when the code stands alone there.
        const bool shellLine = !start.arguments.empty() && isShell(start.program) &&
                               isCommandOption(start.arguments.back());
        start.arguments.push_back(withSite(*argument, Site, shellLine));
    }
    return start;
}

bool OpenBrowser(std::string_view Site) {
    const std::string command = GetProcessForExtension(piOpen, "html");
    if (command.empty()) return false;
    processStarter()(BrowserProcess(command, Site));
    return true;
}

}  // namespace korvalis
