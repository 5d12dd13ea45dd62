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

// Inside a double-quoted argument each of these four stays a plain character
// only with a backslash before it.
std::string escapedForDoubleQuotes(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The command line with the site in the place of each "%s", quoted for the
// place it goes to, as the desktop does with a field code. Outside quotes the
// site becomes one argument of its own. Inside a quoted argument (an entry
// that wraps its program in "sh -c" puts the code there) the argument gets
// the site shell-quoted, so the shell that reads it sees one word again.
std::string withSite(std::string_view command, std::string_view Site) {
    enum class Quote { none, single, double_ } quote = Quote::none;
    std::string line;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == '%' && i + 1 < command.size() && command[i + 1] == 's') {
            ++i;
            switch (quote) {
                case Quote::none: line += shellQuoted(Site); break;
                case Quote::double_: line += escapedForDoubleQuotes(shellQuoted(Site)); break;
                case Quote::single: line += "'" + shellQuoted(shellQuoted(Site)) + "'"; break;
            }
            continue;
        }
        line += c;
        if (c == '\\' && quote != Quote::single && i + 1 < command.size()) {
            line += command[++i];
        } else if (c == '\'' && quote != Quote::double_) {
            quote = quote == Quote::single ? Quote::none : Quote::single;
        } else if (c == '"' && quote != Quote::single) {
            quote = quote == Quote::double_ ? Quote::none : Quote::double_;
        }
    }
    return line;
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
    const std::string line = withSite(Command, Site);
    gchar** argv = nullptr;
    GError* rawError = nullptr;
    const bool parsed = g_shell_parse_argv(line.c_str(), nullptr, &argv, &rawError);
    const std::unique_ptr<gchar*, GStrvFree> arguments(argv);
    const std::unique_ptr<GError, GErrorFree> error(rawError);
    if (!parsed) cannotExecute(Command, error->message);

    ProcessStart start;
    start.program = arguments.get()[0];
    for (gchar** argument = arguments.get() + 1; *argument; ++argument)
        start.arguments.emplace_back(*argument);
    return start;
}

bool OpenBrowser(std::string_view Site) {
    const std::string command = GetProcessForExtension(piOpen, "html");
    if (command.empty()) return false;
    processStarter()(BrowserProcess(command, Site));
    return true;
}

}  // namespace korvalis
