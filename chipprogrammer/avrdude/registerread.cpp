/*
 * Reads one fuse or lock byte per avrdude run. readRegister maps the register name to an avrdude
 * memory, makes a private temporary folder, and spawns avrdude there with posix_spawn, with its
 * joined output going to a log file in that folder. It then waits for avrdude and checks the wait
 * status and that the output file holds exactly one byte. Each failure becomes a RegisterReadError
 * whose reason ends with avrdude's last error line, or else its last line, from the log. The
 * folder, spawn actions and spawn attributes are held by RAII classes, so they are released
 * however a read ends.
 */
#include "avrdude/registerread.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "avrdude/avrdudetexts.h"

// The child gets this process's environment through posix_spawn's last argument.
extern char** environ;

namespace korvalis {

namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the six trailing X characters, so the pattern must end in them.
constexpr std::string_view kFolderPattern = "varnholt-XXXXXX";
constexpr std::string_view kLogFileName = "avrdude.log";
// Caps the log line quoted in a message, so a long avrdude line cannot swell the error text.
constexpr std::size_t kReasonLineMax = 200;

// A folder only this user can enter, removed with its content.
class PrivateFolder {
public:
    // mkdtemp writes the chosen name into the buffer in place, which is why the pattern is a
    // mutable string that becomes the path. On failure it sets errno, and errno's text becomes the
    // reason.
    explicit PrivateFolder(const std::string& registerName) {
        std::string pattern = (fs::temp_directory_path() / kFolderPattern).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw RegisterReadError(
                registerName,
                FormatMessage(avrdude::strReadNoTemporaryFolder.text(), {std::strerror(errno)}));
        path_ = pattern;
    }
    ~PrivateFolder() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing, also while a
        // RegisterReadError unwinds; a folder that cannot be removed is left behind silently.
        fs::remove_all(path_, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Owns one posix_spawn_file_actions_t, destroyed on every exit from runIn, the throws included; it
// is not copyable, so it is destroyed only once.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The same ownership for the spawn attributes.
class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// What avrdude said last about a failure, for the message: its last error
// line, else its last line.
std::string lastWords(const fs::path& log) {
    // A log that cannot be opened reads as no lines, so the result is empty and the caller adds no
    // tail.
    std::ifstream in(log);
    std::string line, lastError, last;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        last = line;
        // The match is case-sensitive: "avrdude: error: ..." counts, "Error" alone does not.
        if (line.find("error") != std::string::npos) lastError = line;
    }
    std::string words = lastError.empty() ? last : lastError;
    if (words.size() > kReasonLineMax) words.resize(kReasonLineMax);
    return words;
}

// Runs avrdude in `folder` with its output in the folder's log, and returns
// its wait status.
int runIn(const fs::path& avrdude, const std::vector<std::string>& arguments,
          const fs::path& folder, const std::string& registerName) {
    // The child changes into the folder before it executes, so a relative avrdude path would be
    // looked up from the temporary folder; making it absolute first avoids that.
    const std::string program = fs::absolute(avrdude).string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    // The pointers point into strings that outlive the posix_spawn call, and the const_cast only
    // meets the char* array type that posix_spawn takes.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnActions actions;
    // File actions run in order in the child, so the chdir comes first and the log name opened
    // below is created inside the folder.
    posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str());
    // Standard input is /dev/null, so avrdude cannot wait on the terminal.
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, std::string(kLogFileName).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error is joined onto the log's descriptor, so both streams land in one file in the
    // order written.
    posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
    // A Ctrl-C meant for the program does not cut a read short.
    SpawnAttributes attributes;
    posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child leader of a new process group with its own id, outside the
    // terminal's foreground group.
    posix_spawnattr_setpgroup(attributes.get(), 0);

    pid_t child = 0;
    const int error =
        posix_spawn(&child, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    // posix_spawn returns its error number instead of setting errno, hence strerror(error).
    if (error != 0)
        throw RegisterReadError(registerName, FormatMessage(avrdude::strAvrdudeNotStarted.text(),
                                                            {program, std::strerror(error)}));
    int status = 0;
    // A signal caught by this process interrupts waitpid with EINTR; the wait is then repeated, so
    // a read is not dropped while avrdude runs.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw RegisterReadError(registerName, FormatMessage(avrdude::strReadAvrdudeLost.text(),
                                                                {std::strerror(errno)}));
    }
    return status;
}

}  // namespace

// The base class is built first, so registerName is formatted into the message before it is moved
// into the member.
RegisterReadError::RegisterReadError(std::string registerName, const std::string& reason)
    : std::runtime_error(FormatMessage(avrdude::strRegisterNotRead.text(), {registerName, reason})),
      registerName_(std::move(registerName)) {}

fs::path avrdudePath(const fs::path& programDir) { return programDir / "tools" / "avrdude"; }

// For example part "m328p" and memory "lfuse" give -U lfuse:r:dude.hex:r; the final "r" asks
// avrdude for the raw byte.
std::vector<std::string> registerReadArguments(std::string_view partType, std::string_view memory,
                                               std::string_view file) {
    return {"-c", "usbasp", "-p", std::string(partType), "-U",
            std::string(memory) + ":r:" + std::string(file) + ":r"};
}

std::optional<std::uint8_t> readRegister(const fs::path& avrdude, std::string_view partType,
                                         std::string_view registerName) {
    const std::optional<std::string_view> memory = registerMemory(registerName);
    // A name without an avrdude memory returns before any folder or process is made.
    if (!memory) return std::nullopt;
    const std::string name(registerName);

    PrivateFolder folder(name);
    // avrdude runs inside the folder and is given the bare file name, so no
    // character of the folder's path can be read as part of the -U operation.
    const int status = runIn(avrdude, registerReadArguments(partType, *memory, kRegisterFileName),
                             folder.path(), name);
    // The log is read before the status is checked, so every failure below can quote it as "
    // (line)"; an empty log adds nothing.
    const std::string said = lastWords(folder.path() / kLogFileName);
    const std::string tail = said.empty() ? "" : " (" + said + ")";
    if (WIFSIGNALED(status))
        throw RegisterReadError(
            name, FormatMessage(avrdude::strReadAvrdudeSignal.text(), {WTERMSIG(status)}) + tail);
    // Any end other than a normal exit with code 0 is refused here.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw RegisterReadError(
            name,
            FormatMessage(avrdude::strAvrdudeExitCode.text(), {WEXITSTATUS(status)}) + tail);

    const fs::path file = folder.path() / kRegisterFileName;
    std::error_code error;
    // The error_code overload turns a missing file into the "no value" message instead of a
    // filesystem exception.
    const std::uintmax_t size = fs::file_size(file, error);
    if (error) throw RegisterReadError(name, avrdude::strReadNoValue.text() + tail);
    // The size is checked before opening, so an empty file or one of two or more bytes is refused.
    if (size != 1)
        throw RegisterReadError(name,
                                FormatMessage(avrdude::strReadWrongSize.text(), {size}) + tail);
    std::ifstream in(file, std::ios::binary);
    char byte = 0;
    if (!in.get(byte)) throw RegisterReadError(name, avrdude::strReadValueUnreadable.text() + tail);
    // The cast keeps the bit pattern, so a byte read as char -1 becomes 0xFF.
    return static_cast<std::uint8_t>(byte);
}

void readRegisters(const fs::path& avrdude, std::string_view partType,
                   const std::vector<std::string>& registerNames,
                   const std::function<void(std::size_t, std::uint8_t)>& take) {
    // The index passed to take is the name's position in registerNames, skipped names included:
    // for {"LOW", "FOO", "LOCKBIT"}, take gets indices 0 and 2.
    for (std::size_t i = 0; i < registerNames.size(); ++i) {
        if (const std::optional<std::uint8_t> value = readRegister(avrdude, partType, registerNames[i]))
            take(i, *value);
    }
}

}  // namespace korvalis
