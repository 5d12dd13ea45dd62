/*
 * Keeps a program's settings as an ordered list of key and value pairs, stored as the attributes
 * of one element in an XML file. restore fills the list from disk: it first removes new files left
 * by interrupted saves, and it moves a file it cannot use aside to a ".bad" name. save writes a
 * complete new file beside the old one, syncs it and renames it over the old one. Pairs given to
 * the constructor act as defaults, which the file's attributes replace. The two calls share
 * keepFile_: once restore leaves an unusable file in place, every later save refuses, so that file
 * is never overwritten.
 */
#include "settings/settingsstore.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <pugixml.hpp>
#include <sstream>

namespace korvalis {

namespace fs = std::filesystem;

namespace {

// Appended to the settings file's path when restore moves an unusable file aside; later candidates
// add ".1", ".2" and so on.
constexpr std::string_view kBadSuffix = ".bad";
// Caps the aside names tried at ".bad" and ".bad.1" through ".bad.999".
constexpr int kMaxBadNames = 1000;
// The six characters mkostemp replaces; removeLeftovers takes only names exactly this much longer
// than the prefix.
constexpr std::string_view kNewFileSuffix = "XXXXXX";

std::string errnoText(int error) { return std::strerror(error); }

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

bool isNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Accepts a letter or underscore followed by letters, digits, '_', '-' and '.', an ASCII subset of
// XML names without ':'; "1x" and "a b" fail.
bool isXmlKey(std::string_view key) {
    if (key.empty() || !isNameStart(key.front())) return false;
    for (char c : key) {
        if (!isNameStart(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
    }
    return true;
}

// Closes a descriptor at the end of a scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now; false (with errno set) when the close reported an error.
    bool close() {
        // Cleared before closing, so the destructor never closes the number a second time, even
        // when the close fails.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Loops because write may take fewer bytes than asked; EINTR is retried, and any other error
// returns false with errno left for the caller's message.
bool writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Moves `from` to `to` unless `to` exists; false with errno EEXIST when it does.
bool renameNoReplace(const fs::path& from, const fs::path& to) {
    // RENAME_NOREPLACE makes the check and the move one step, so a file appearing at `to` in
    // between is not replaced.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only a file system or kernel without the flag falls through; EEXIST and other errors reach
    // the caller as renameat2 set them, and on the fallback errno comes from link.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: a hard link never replaces.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

// from_chars takes no leading '+', so one is stripped here while "+-5" is refused. The whole text
// must be the number: "12" and "+12" give 12, but "", " 12", "12a" and values outside int give
// nullopt.
std::optional<int> settingsInt(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

SettingsStore::SettingsStore(fs::path folder, std::string fileName, SettingsShape shape,
                             std::vector<StoredValue> values, Reporter reporter)
    : folder_(std::move(folder)),
      fileName_(std::move(fileName)),
      shape_(std::move(shape)),
      values_(std::move(values)),
      reporter_(std::move(reporter)) {}

// For "settings.xml" this is ".settings.xml.new-": a hidden name tied to this file, so new files
// of other stores in the folder are not touched.
std::string SettingsStore::newFilePrefix(std::string_view fileName) {
    return "." + std::string(fileName) + ".new-";
}

// Empty in memory-only mode, in which restore and save return before touching the disk.
fs::path SettingsStore::file() const { return memoryOnly() ? fs::path{} : folder_ / fileName_; }

// Must not throw, since save is noexcept and calls it on every failure; an exception from the
// reporter or the stream is dropped.
void SettingsStore::report(const std::string& text) const noexcept {
    try {
        if (reporter_) {
            reporter_(text);
            return;
        }
        std::cerr << program_invocation_short_name << ": " << text << std::endl;
    } catch (...) {
        // Nothing is left to tell it with.
    }
}

// Returns a copy of the first pair with the key; `fallback` only when none has it.
std::string SettingsStore::value(std::string_view key, std::string_view fallback) const {
    for (const StoredValue& stored : values_) {
        if (stored.key == key) return stored.value;
    }
    return std::string(fallback);
}

bool SettingsStore::contains(std::string_view key) const {
    for (const StoredValue& stored : values_) {
        if (stored.key == key) return true;
    }
    return false;
}

void SettingsStore::setValue(std::string_view key, std::string_view value) {
    // A key that cannot be an attribute name is reported and dropped, so it never goes into the
    // file.
    if (!isXmlKey(key)) {
        report("settings: the key \"" + std::string(key) + "\" cannot be stored");
        return;
    }
    for (StoredValue& stored : values_) {
        if (stored.key == key) {
            stored.value = value;
            return;
        }
    }
    // New keys go to the end, and document() writes attributes in this order.
    values_.push_back({std::string(key), std::string(value)});
}

// A save that ended with the process leaves its new file behind; its lock
// went with the process. A file still locked belongs to a save running now.
void SettingsStore::removeLeftovers() const {
    const std::string prefix = newFilePrefix(fileName_);
    std::error_code error;
    fs::directory_iterator entries(folder_, error);
    // increment(error) ends the scan on an error instead of throwing; a folder that cannot be
    // opened is not scanned at all.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::directory_entry& entry = *entries;
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + kNewFileSuffix.size() || !name.starts_with(prefix))
            continue;
        // O_NOFOLLOW makes a symlink with such a name fail to open, so it is skipped and nothing
        // is removed through it.
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        Descriptor leftover(fd);
        // Getting the lock at once means no running save holds the file; the Descriptor closes it,
        // which frees the lock, only after the unlink.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(entry.path().c_str());
    }
}

SettingsStore::RestoreResult SettingsStore::restore() {
    // Reset so that a second restore starts from the same state as the first.
    setAside_.clear();
    keepFile_ = false;
    if (memoryOnly()) {
        report("settings: there is no settings folder (no home folder); the settings of this "
               "run are not kept");
        return RestoreResult::MemoryOnly;
    }
    std::error_code error;
    // A failure is only reported; restore goes on, and with no folder the file is then not found.
    fs::create_directories(folder_, error);
    if (error) {
        report("settings: cannot create the settings folder " + quoted(folder_) + ": " +
               error.message());
    }
    removeLeftovers();

    const fs::path path = file();
    // symlink_status looks at the entry itself, so only a missing name means no file; a dangling
    // link goes on and is moved aside as "no file".
    const fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found) return RestoreResult::NoFile;

    std::string text;
    bool readable = false;
    // status follows links, so a link to a regular file is read; a folder, a device or a dangling
    // link skips the read and leaves readable false.
    if (fs::is_regular_file(fs::status(path, error))) {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream content;
            content << in.rdbuf();
            readable = !in.bad();
            text = content.str();
        }
        if (!readable) {
            report("settings: cannot read " + quoted(path) + ": " + errnoText(errno) +
                   "; the defaults are used and the file is left as it is");
            // A file that exists but cannot be read is not moved, and keepFile_ keeps later saves
            // from overwriting it.
            keepFile_ = true;
            return RestoreResult::Unreadable;
        }
    }

    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        readable ? document.load_buffer(text.data(), text.size()) : pugi::xml_parse_result{};
    const pugi::xml_node root = document.document_element();
    // A missing shape_.element child gives an empty node without attributes, so a file with the
    // right root but no such element is Read with the defaults unchanged.
    if (readable && parsed && shape_.root == root.name()) {
        for (const pugi::xml_attribute attribute : root.child(shape_.element.c_str()).attributes())
            setValue(attribute.name(), attribute.value());
        return RestoreResult::Read;
    }

    const std::string why = !readable ? "it is no file"
                            : !parsed ? std::string("it is no XML document (") +
                                            parsed.description() + ")"
                                      : "its root element is not " + shape_.root;
    const std::string base = path.string() + std::string(kBadSuffix);
    // For example, with settings.xml.bad and settings.xml.bad.1 present, settings.xml is moved to
    // settings.xml.bad.2.
    for (int i = 0; i < kMaxBadNames; ++i) {
        const fs::path aside = i == 0 ? fs::path(base) : fs::path(base + "." + std::to_string(i));
        if (renameNoReplace(path, aside)) {
            setAside_ = aside;
            report("settings: " + quoted(path) + " is no settings file (" + why +
                   "); it was moved to " + quoted(aside) + " and the defaults are used");
            return RestoreResult::SetAside;
        }
        // Only a taken name moves on to the next one; any other error ends the search, and after
        // all kMaxBadNames names errno is still EEXIST.
        if (errno != EEXIST) break;
    }
    report("settings: " + quoted(path) + " is no settings file (" + why +
           ") and cannot be moved aside (" + errnoText(errno) +
           "); the defaults are used and the file is left as it is");
    // The unusable file stays in place, so every save of this run is stopped.
    keepFile_ = true;
    return RestoreResult::Unreadable;
}

// Builds the whole file text: the declaration, then the root element with one child element
// holding every pair as an attribute, indented by two spaces.
std::string SettingsStore::document() const {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node element =
        document.append_child(shape_.root.c_str()).append_child(shape_.element.c_str());
    // Attribute values are written with control characters as character
    // references, so a reader's whitespace normalisation leaves them alone.
    for (const StoredValue& stored : values_)
        element.append_attribute(stored.key.c_str()) = stored.value.c_str();
    std::ostringstream out;
    document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

// Every failure is reported and returns false; exceptions, such as one from building the text, end
// in the catch blocks below.
bool SettingsStore::save() noexcept {
    try {
        if (memoryOnly()) {
            report("settings: not saved, there is no settings folder");
            return false;
        }
        const fs::path path = file();
        // Set by restore when an unusable file was left in place, which a save would replace.
        if (keepFile_) {
            report("settings: not saved, " + quoted(path) +
                   " could not be read at start-up and is left as it is");
            return false;
        }
        // Built before any file is created, so a failure here leaves nothing on disk.
        const std::string text = document();

        // The new file lies in the same folder, so the rename below stays on one file system, and
        // its name has the shape removeLeftovers looks for.
        std::string pattern = (folder_ / newFilePrefix(fileName_)).string() + "XXXXXX";
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) {
            report("settings: cannot save " + quoted(path) + ": " + errnoText(errno));
            return false;
        }
        Descriptor newFile(fd);
        const fs::path newPath = pattern;
        // Reports, removes the new file and returns false, after which the Descriptor closes it;
        // the old settings file stays as it was through any failure before the rename.
        auto fail = [&](const std::string& what) {
            report("settings: cannot save " + quoted(path) + ": " + what);
            ::unlink(newPath.c_str());
            return false;
        };
        // Held until the new file has its final name, so that a start-up
        // running meanwhile does not take it for a leftover.
        ::flock(fd, LOCK_EX);
        if (!writeAll(fd, text)) return fail(errnoText(errno));
        // The content reaches the disk before the settings name can point to it, so a crash after
        // the rename leaves no empty or partial file.
        if (::fsync(fd) != 0) return fail(errnoText(errno));
        // Runs with the new file complete but not yet in place; an exception from it aborts the
        // save like a write error.
        if (beforeReplace_) {
            try {
                beforeReplace_(newPath);
            } catch (const std::exception& e) {
                return fail(e.what());
            } catch (...) {
                return fail("interrupted");
            }
        }
        // The rename replaces the old file in one step, so a reader sees either the old file or
        // the new one.
        if (::rename(newPath.c_str(), path.c_str()) != 0) return fail(errnoText(errno));
        // Closing frees the lock only now that the new file has its final name.
        newFile.close();
        // The rename itself reaches the disk with the folder.
        const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that cannot be opened or synced does not fail the save.
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return true;
    } catch (const std::exception& e) {
        report(std::string("settings: cannot save: ") + e.what());
    } catch (...) {
        report("settings: cannot save");
    }
    return false;
}

}  // namespace korvalis
