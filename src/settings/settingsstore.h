// A program's settings: named string values kept in one XML file of the
// user's settings folder, read once at start-up and written when the main
// window closes.
//
// On disk the file is
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <ROOT>
//     <element KEY="value" .../>
//   </ROOT>
//
// with the root and element names of the program's SettingsShape. Values
// are written so that every character comes back as it was, carriage
// returns and line ends included.
//
// Nothing here throws to the caller: what goes wrong is said on standard
// error (or to the reporter given) and shown in the results, so that a
// window can always close.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis {

// Where the values sit in the document.
struct SettingsShape {
    std::string root;     // the document element, as "CONFIG"
    std::string element;  // its child whose attributes are the keys, as "config"
};

// A key the program keeps, with its value before any file is read.
struct StoredValue {
    std::string key;
    std::string value;
};

// The yes/no texts of the settings files.
inline constexpr std::string_view kSettingsTrue = "TRUE";
inline constexpr std::string_view kSettingsFalse = "FALSE";

inline std::string_view settingsBool(bool on) { return on ? kSettingsTrue : kSettingsFalse; }
// A switch that is on unless the text is exactly "FALSE" ("false" is on).
inline bool settingsOnUnlessFalse(std::string_view text) { return text != kSettingsFalse; }
// A switch that is off unless the text is exactly "TRUE" ("true" is off).
inline bool settingsOnOnlyIfTrue(std::string_view text) { return text == kSettingsTrue; }

// A decimal integer that fills the whole text (an optional sign, digits);
// nothing for anything else, an empty text included.
std::optional<int> settingsInt(std::string_view text);

class SettingsStore {
public:
    // Receives one message line meant for the user's terminal.
    using Reporter = std::function<void(const std::string&)>;
    // Called after the new file is written and flushed, before it replaces
    // the old one; a test's way to fail or end the process at that point.
    // Throwing makes the save fail and leave the old file as it was.
    using BeforeReplaceHook = std::function<void(const std::filesystem::path& newFile)>;

    // The store of `fileName` in `folder`. An empty `folder` means there is
    // no settings folder at all: the values are kept for this run only,
    // which restore() says. `values` are the program's keys with their
    // values before any file is read; every one of them is written on save.
    SettingsStore(std::filesystem::path folder, std::string fileName, SettingsShape shape,
                  std::vector<StoredValue> values, Reporter reporter = {});

    enum class RestoreResult {
        Read,        // the values of the file were taken
        NoFile,      // no file yet: the values stay as they were
        SetAside,    // the file was no settings document; moved to "<name>.bad..."
        Unreadable,  // the file could not be read (or not be moved aside): the
                     // values stay as they were and save() leaves the file alone
        MemoryOnly,  // no settings folder: nothing is read or written
    };

    // Creates the folder with all missing parents (a failure is said, the
    // save will fail later), removes what an interrupted earlier save left
    // behind, and reads the file: its values replace the ones held, keys
    // that the program does not know included, so that they are written back.
    RestoreResult restore();

    // The value of `key`; `fallback` when the store holds none.
    std::string value(std::string_view key, std::string_view fallback = {}) const;
    bool contains(std::string_view key) const;
    // Keys are XML names (letters, digits, '_', '-', '.'); another key is
    // refused and said.
    void setValue(std::string_view key, std::string_view value);

    // Writes every value to the file: a new file beside it is written,
    // flushed to the disk and then renamed over the old one, so the file is
    // always either the old or the new one whole, also after a crash or
    // with a full disk. False when nothing was written; the reason has been
    // said. Never throws.
    bool save() noexcept;

    bool memoryOnly() const { return folder_.empty(); }
    // The settings file; empty in memory-only mode.
    std::filesystem::path file() const;
    // Where restore() put the file it could not read; empty when it did not.
    const std::filesystem::path& setAsideFile() const { return setAside_; }

    void setBeforeReplaceHook(BeforeReplaceHook hook) { beforeReplace_ = std::move(hook); }

    // Prefix of the new files that save() writes beside the settings file.
    static std::string newFilePrefix(std::string_view fileName);

private:
    void report(const std::string& text) const noexcept;
    std::string document() const;
    void removeLeftovers() const;

    std::filesystem::path folder_;
    std::string fileName_;
    SettingsShape shape_;
    std::vector<StoredValue> values_;  // in the order in which they are written
    Reporter reporter_;
    BeforeReplaceHook beforeReplace_;
    std::filesystem::path setAside_;
    // A file that could neither be read nor be moved aside is never replaced.
    bool keepFile_ = false;
};

}  // namespace korvalis
