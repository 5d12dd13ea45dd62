#include <gio/gio.h>

#include <QProcess>
#include <QStringList>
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

std::string shellQuoted(std::string_view text) {
    const std::unique_ptr<gchar, GFree> quoted(g_shell_quote(std::string(text).c_str()));
    return quoted.get();
}

// Stands for the site while the command is split: a control character that
// no registered command holds.
constexpr char kSiteMark = '\x01';

[[noreturn]] void notQuotable(std::string_view command) {
    cannotExecute(command, strSiteNotQuotable.text());
}

// An argument that holds the site beside blanks or shell operators may be a
// command line of its own, read by the shell that the entry starts (Exec=sh -c "...
// %u"). The site goes in quoted for the shell's state at that point: as a
// quoted word, inside single quotes with each quote closed and reopened,
// inside double quotes with the four characters that keep a meaning there
// escaped, and not at all inside a comment. Where the shell would read it in
// a nested command (after $(, ${, a backquote, $') or escaped, the command is
// refused.
std::string intoShellText(std::string_view text, std::string_view Site, std::string_view command) {
    enum class State { none, single, double_, comment } state = State::none;
    bool nested = false;
    bool wordStart = true;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == kSiteMark) {
            if (nested || (!out.empty() && out.back() == '$' && state != State::single))
                notQuotable(command);
            if (state == State::none) {
                out += shellQuoted(Site);
            } else if (state == State::single) {
                for (const char s : Site) out += s == '\'' ? std::string("'\\''") : std::string(1, s);
            } else if (state == State::double_) {
                for (const char s : Site) {
                    if (s == '"' || s == '`' || s == '$' || s == '\\') out += '\\';
                    out += s;
                }
            }
            wordStart = false;
            continue;
        }
        out += c;
        const bool nestedStart = c == '`' || (c == '$' && (next == '(' || next == '{' || next == '\''));
        switch (state) {
            case State::none:
                if (c == '\\' && next == kSiteMark) notQuotable(command);
                if (c == '\\' && next != '\0') {
                    out += text[++i];
                    wordStart = false;
                    continue;
                }
                if (c == '\'') state = State::single;
                if (c == '"') state = State::double_;
                if (c == '#' && wordStart) state = State::comment;
                nested = nested || nestedStart;
                wordStart = std::string_view(" \t\n;&|()<>").find(c) != std::string_view::npos;
                break;
            case State::single:
                if (c == '\'') state = State::none;
                break;
            case State::double_:
                if (c == '\\' && next == kSiteMark) notQuotable(command);
                if (c == '\\' && next != '\0') {
                    out += text[++i];
                    continue;
                }
                if (c == '"') state = State::none;
                nested = nested || nestedStart;
                break;
            case State::comment:
                if (c == '\n') {
                    state = State::none;
                    wordStart = true;
                }
                break;
        }
    }
    return out;
}

std::string replaceMarks(std::string_view text, std::string_view Site) {
    std::string out;
    for (const char c : text) {
        if (c == kSiteMark) {
            out += Site;
        } else {
            out += c;
        }
    }
    return out;
}

// Blanks or the shell's operators and quotes beside the site: the argument
// may be a command line; "--url=%u" is not.
bool mayBeShellText(std::string_view text) {
    return text.find_first_of(" \t\n;&|<>()$`'\"\\") != std::string_view::npos;
}

// One argument of the split command with the site in the place of its marks.
std::string withSite(std::string_view argument, std::string_view Site, std::string_view command) {
    if (argument.find(kSiteMark) == std::string_view::npos) return std::string(argument);
    if (mayBeShellText(argument)) return intoShellText(argument, Site, command);
    return replaceMarks(argument, Site);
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
    if (Command.find(kSiteMark) != std::string_view::npos) notQuotable(Command);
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
    start.program = replaceMarks(arguments.get()[0], Site);
    for (gchar** argument = arguments.get() + 1; *argument; ++argument)
        start.arguments.push_back(withSite(*argument, Site, Command));
    return start;
}

bool OpenBrowser(std::string_view Site) {
    const std::string command = GetProcessForExtension(piOpen, "html");
    if (command.empty()) return false;
    processStarter()(BrowserProcess(command, Site));
    return true;
}

}  // namespace korvalis
