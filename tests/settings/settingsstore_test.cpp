#include "settings/settingsstore.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "programmersettings.h"
#include "tempdir.h"
#include "toolsettings.h"

namespace {

namespace fs = std::filesystem;
using korvalis::SettingsShape;
using korvalis::SettingsStore;
using korvalis::StoredValue;
using Result = korvalis::SettingsStore::RestoreResult;

const SettingsShape kShape{"CONFIG", "config"};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class SettingsStoreTest : public ::testing::Test {
protected:
    // A store of "config.xml" in a folder two levels below the test's own.
    SettingsStore store(std::vector<StoredValue> values = {}) {
        return SettingsStore(folder_, "config.xml", kShape, std::move(values),
                             [this](const std::string& line) { messages_.push_back(line); });
    }

    fs::path file() const { return folder_ / "config.xml"; }

    // A settings file as an earlier run left it.
    void writeSettings(const std::vector<StoredValue>& values) {
        SettingsStore earlier = store(values);
        earlier.restore();
        ASSERT_TRUE(earlier.save());
        messages_.clear();
    }

    testsupport::TempDir temp_;
    fs::path folder_ = temp_.path() / "ostrand" / "programmer";
    std::vector<std::string> messages_;
};

// Texts as the programs store them: the fuse text with its carriage
// returns, file names with blanks and XML's special characters, German.
TEST_F(SettingsStoreTest, EveryCharacterOfAValueSurvivesTheRoundTrip) {
    const std::vector<StoredValue> values = {
        {"FUSES", "  LOW: 0xE1\r  HIGH: 0xD9\r"},
        {"HEXFILE", "/home/ute/AVR Projekte/<blink> & \"fast\" 'one'.hex"},
        {"LANGUAGE", "Deutsch (Österreich) – ß"},
        {"LINES", "a\nb\r\nc\td"},
        {"BLANKS", "  two blanks around  "},
        {"EMPTY", ""},
    };
    writeSettings(values);

    // No control character stands raw in the file, where a reader would
    // turn it into a blank.
    const std::string text = readFile(file());
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\t'), std::string::npos);
    EXPECT_NE(text.find("&#13;"), std::string::npos);

    SettingsStore next = store();
    ASSERT_EQ(next.restore(), Result::Read);
    for (const StoredValue& v : values) {
        EXPECT_TRUE(next.contains(v.key)) << v.key;
        EXPECT_EQ(next.value(v.key, "absent"), v.value) << v.key;
    }
    EXPECT_TRUE(messages_.empty());
}

// The document as both programs' files have it: under the root one element
// whose attributes are the keys.
TEST_F(SettingsStoreTest, FileHasTheProgramsShape) {
    struct Case {
        SettingsShape shape;
        std::string fileName;
    };
    for (const Case& c : {Case{korvalis::programmersettings::kShape, "config.xml"},
                          Case{korvalis::toolsettings::kShape, "korvalis.xml"}}) {
        SCOPED_TRACE(c.fileName);
        SettingsStore settings(folder_, c.fileName, c.shape, {{"TOP", "109"}, {"LANGUAGE", "x"}});
        settings.restore();
        ASSERT_TRUE(settings.save());
        pugi::xml_document document;
        ASSERT_TRUE(document.load_file((folder_ / c.fileName).c_str()));
        const pugi::xml_node root = document.document_element();
        EXPECT_EQ(std::string(root.name()), c.shape.root);
        const pugi::xml_node element = root.first_child();
        EXPECT_EQ(std::string(element.name()), c.shape.element);
        EXPECT_FALSE(element.next_sibling());
        EXPECT_STREQ(element.attribute("TOP").value(), "109");
        EXPECT_STREQ(element.attribute("LANGUAGE").value(), "x");

        // A file written by hand in that shape is read.
        std::ofstream(folder_ / c.fileName)
            << "<?xml version=\"1.0\"?>\n<" << c.shape.root << ">\n  <" << c.shape.element
            << " TOP=\"7\" FUSES=\"  LOW: 0xE1&#13;\"/>\n</" << c.shape.root << ">\n";
        SettingsStore reread(folder_, c.fileName, c.shape, {});
        ASSERT_EQ(reread.restore(), Result::Read);
        EXPECT_EQ(reread.value("TOP"), "7");
        EXPECT_EQ(reread.value("FUSES"), "  LOW: 0xE1\r");
    }
}

TEST_F(SettingsStoreTest, WithoutAFileTheFolderIsMadeAndTheDefaultsStayUntilTheFirstSave) {
    SettingsStore settings(folder_, std::string(korvalis::toolsettings::kFileName),
                           korvalis::toolsettings::kShape, korvalis::toolsettings::storedValues(),
                           [this](const std::string& line) { messages_.push_back(line); });
    EXPECT_EQ(settings.restore(), Result::NoFile);
    EXPECT_TRUE(fs::is_directory(folder_));
    EXPECT_TRUE(fs::is_empty(folder_));
    EXPECT_EQ(settings.value("LANGUAGE"), "Deutsch");
    EXPECT_EQ(settings.value("TOP", "fallback"), "");
    EXPECT_EQ(settings.value("NOSUCHKEY", "fallback"), "fallback");
    EXPECT_TRUE(messages_.empty());

    settings.setValue("TOP", "120");
    ASSERT_TRUE(settings.save());
    SettingsStore next(folder_, "korvalis.xml", korvalis::toolsettings::kShape, {});
    ASSERT_EQ(next.restore(), Result::Read);
    for (const char* key : {"TOP", "LEFT", "WIDTH", "HEIGHT", "HDIVIDER", "LANGUAGE"})
        EXPECT_TRUE(next.contains(key)) << key << ": every key is written";
    EXPECT_EQ(next.value("TOP"), "120");
    EXPECT_EQ(next.value("LANGUAGE"), "Deutsch");
}

// Keys the file lacks keep the program's values; keys the program does not
// know are kept and written back.
TEST_F(SettingsStoreTest, FileValuesReplaceDefaultsAndUnknownKeysAreKept) {
    writeSettings({{"LANGUAGE", "English"}, {"OTHER", "kept"}});
    SettingsStore settings = store({{"LANGUAGE", "Deutsch"}, {"TOP", "5"}});
    ASSERT_EQ(settings.restore(), Result::Read);
    EXPECT_EQ(settings.value("LANGUAGE"), "English");
    EXPECT_EQ(settings.value("TOP"), "5");
    ASSERT_TRUE(settings.save());
    SettingsStore next = store();
    next.restore();
    EXPECT_EQ(next.value("OTHER"), "kept");
    EXPECT_EQ(next.value("TOP"), "5");
}

TEST_F(SettingsStoreTest, KeysThatAreNoXmlNamesAreRefused) {
    SettingsStore settings = store();
    settings.restore();
    for (const char* key : {"", "TWO WORDS", "1ST", "A<B", "A\"B"}) {
        settings.setValue(key, "v");
        EXPECT_FALSE(settings.contains(key)) << key;
    }
    EXPECT_EQ(messages_.size(), 5u);
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(store().restore(), Result::Read);
}

struct DamagedCase {
    const char* what;
    const char* text;
};

void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.what; }

class DamagedFileTest : public SettingsStoreTest,
                        public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedFileTest, IsMovedAsideWholeAndTheDefaultsAreUsed) {
    const std::string damaged = GetParam().text;
    fs::create_directories(folder_);
    std::ofstream(file(), std::ios::binary) << damaged;

    SettingsStore settings = store({{"LANGUAGE", "Deutsch"}});
    ASSERT_EQ(settings.restore(), Result::SetAside);
    EXPECT_EQ(settings.value("LANGUAGE"), "Deutsch");
    EXPECT_EQ(settings.setAsideFile(), folder_ / "config.xml.bad");
    EXPECT_EQ(readFile(folder_ / "config.xml.bad"), damaged);
    EXPECT_FALSE(fs::exists(file()));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("config.xml.bad"), std::string::npos) << messages_[0];

    // The next damaged file finds the first one's name taken.
    ASSERT_TRUE(settings.save());
    std::ofstream(file(), std::ios::binary) << damaged;
    EXPECT_EQ(store().restore(), Result::SetAside);
    EXPECT_EQ(readFile(folder_ / "config.xml.bad"), damaged);
    EXPECT_EQ(readFile(folder_ / "config.xml.bad.1"), damaged);
    EXPECT_EQ(namesIn(folder_), (std::set<std::string>{"config.xml.bad", "config.xml.bad.1"}));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedFileTest,
    ::testing::Values(DamagedCase{"empty", ""}, DamagedCase{"no XML", "TYPE=m8\nLEFT=3\n"},
                      DamagedCase{"cut off", "<?xml version=\"1.0\"?>\n<CONFIG>\n  <config TY"},
                      DamagedCase{"other root", "<SETTINGS><config TYPE=\"m8\"/></SETTINGS>"},
                      DamagedCase{"root in other case", "<config><config TYPE=\"m8\"/></config>"}),
    [](const auto& info) {
        std::string name;
        for (char c : std::string(info.param.what)) name += std::isalnum(c) ? c : '_';
        return name;
    });

TEST_F(SettingsStoreTest, AFolderInPlaceOfTheFileIsMovedAside) {
    fs::create_directories(file() / "inside");
    SettingsStore settings = store();
    EXPECT_EQ(settings.restore(), Result::SetAside);
    EXPECT_TRUE(fs::is_directory(folder_ / "config.xml.bad" / "inside"));
    EXPECT_TRUE(settings.save());
    EXPECT_TRUE(fs::is_regular_file(file()));
}

// A save interrupted after the new file is written and before it takes the
// old one's place leaves the old file as it was.
TEST_F(SettingsStoreTest, SaveFailingBeforeTheReplaceLeavesTheOldFileAndNoOther) {
    writeSettings({{"TYPE", "m8"}});
    const std::string before = readFile(file());
    SettingsStore settings = store();
    settings.restore();
    settings.setValue("TYPE", "m168");
    fs::path seen;
    settings.setBeforeReplaceHook([&](const fs::path& newFile) {
        seen = newFile;
        EXPECT_NE(readFile(newFile).find("m168"), std::string::npos) << "written in full";
        throw std::runtime_error("interrupted");
    });
    EXPECT_FALSE(settings.save());
    EXPECT_EQ(seen.parent_path(), folder_) << "the new file is written beside the old one";
    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(namesIn(folder_), std::set<std::string>{"config.xml"});
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("interrupted"), std::string::npos);
}

// The process ends at that point: the old file is whole; the next start
// removes what the interrupted save left.
TEST_F(SettingsStoreTest, CrashBeforeTheReplaceLeavesTheOldFileAndTheNextStartCleansUp) {
    writeSettings({{"TYPE", "m8"}});
    const std::string before = readFile(file());
    EXPECT_EXIT(
        {
            SettingsStore settings = store();
            settings.restore();
            settings.setValue("TYPE", "m168");
            settings.setBeforeReplaceHook([](const fs::path&) { _exit(7); });
            settings.save();
            _exit(0);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(namesIn(folder_).size(), 2u) << "the crashed save's new file";

    SettingsStore next = store();
    ASSERT_EQ(next.restore(), Result::Read);
    EXPECT_EQ(next.value("TYPE"), "m8");
    EXPECT_EQ(namesIn(folder_), std::set<std::string>{"config.xml"});
}

// A new file that is still locked belongs to a save running in another
// process and is left alone; one whose lock has gone is removed.
TEST_F(SettingsStoreTest, ANewFileOfARunningSaveIsNotRemoved) {
    fs::create_directories(folder_);
    const fs::path running = folder_ / (SettingsStore::newFilePrefix("config.xml") + "a1B2c3");
    const fs::path ended = folder_ / (SettingsStore::newFilePrefix("config.xml") + "x9Y8z7");
    const fs::path other = folder_ / (SettingsStore::newFilePrefix("config.xml") + "longer1");
    for (const fs::path& path : {running, ended, other}) std::ofstream(path) << "<CONFIG/>";
    // flock() treats every open of a file on its own, in one process too.
    const int fd = ::open(running.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    store().restore();
    ::close(fd);
    EXPECT_TRUE(fs::exists(running));
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(other)) << "not a name a save gives";
}

// In a process of its own: no file may grow beyond 16 bytes (the death
// test's record of standard error neither, so the result is the exit code).
[[noreturn]] void saveOnAFullDisk(const fs::path& folder) {
    std::string said;
    SettingsStore settings(folder, "config.xml", kShape, {},
                           [&](const std::string& line) { said += line; });
    settings.restore();
    settings.setValue("FUSES", std::string(4096, 'F'));
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool saved = settings.save();
    _exit(!saved && said.find("cannot save") != std::string::npos ? 5 : 1);
}

// A disk that takes no more bytes: the write fails, nothing is replaced.
TEST_F(SettingsStoreTest, AFullDiskLeavesTheOldFileAndNoOther) {
    writeSettings({{"TYPE", "m8"}});
    const std::string before = readFile(file());
    EXPECT_EXIT(saveOnAFullDisk(folder_), ::testing::ExitedWithCode(5), "");
    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(namesIn(folder_), std::set<std::string>{"config.xml"});
}

// The tests run as any user, root included, so the folder is made
// unwritable by a file standing where a folder on its path must be.
TEST_F(SettingsStoreTest, AnUnwritableFolderIsSaidAndTheSaveFailsWithoutThrowing) {
    temp_.write("ostrand", "a file, not a folder");
    SettingsStore settings = store({{"TYPE", ""}});
    EXPECT_EQ(settings.restore(), Result::NoFile);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("cannot create the settings folder"), std::string::npos);
    settings.setValue("TYPE", "m8");
    EXPECT_EQ(settings.value("TYPE"), "m8");
    EXPECT_FALSE(settings.save());
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_NE(messages_[1].find("cannot save"), std::string::npos) << messages_[1];
    EXPECT_EQ(readFile(temp_.path() / "ostrand"), "a file, not a folder");
}

TEST_F(SettingsStoreTest, WithoutAFolderValuesLiveInMemoryAndThatIsSaidOnStandardError) {
    SettingsStore settings("", "config.xml", kShape, {{"LANGUAGE", "Deutsch"}});
    EXPECT_TRUE(settings.memoryOnly());
    EXPECT_TRUE(settings.file().empty());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(settings.restore(), Result::MemoryOnly);
    settings.setValue("LANGUAGE", "English");
    EXPECT_EQ(settings.value("LANGUAGE"), "English");
    EXPECT_FALSE(settings.save());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("no settings folder"), std::string::npos) << said;
    EXPECT_NE(said.find("not kept"), std::string::npos) << said;
    EXPECT_NE(said.find("not saved"), std::string::npos) << said;
    EXPECT_TRUE(fs::is_empty(temp_.path()));
}

struct IntCase {
    const char* text;
    std::optional<int> value;
};

TEST(SettingsIntTest, OnlyAWholeDecimalNumberCounts) {
    for (const IntCase& c : {IntCase{"292", 292}, IntCase{"-12", -12}, IntCase{"+7", 7},
                             IntCase{"0", 0}, IntCase{"", std::nullopt},
                             IntCase{"abc", std::nullopt}, IntCase{"12px", std::nullopt},
                             IntCase{" 12", std::nullopt}, IntCase{"+-1", std::nullopt},
                             IntCase{"99999999999", std::nullopt}, IntCase{"0x10", std::nullopt}})
        EXPECT_EQ(korvalis::settingsInt(c.text), c.value) << '"' << c.text << '"';
}

struct SwitchCase {
    const char* text;
    bool onUnlessFalse;
    bool onOnlyIfTrue;
};

// The comparisons are exact: another letter case is just another text.
TEST(SettingsSwitchTest, YesNoTextsCompareExactly) {
    for (const SwitchCase& c : {SwitchCase{"TRUE", true, true}, SwitchCase{"FALSE", false, false},
                                SwitchCase{"false", true, false}, SwitchCase{"true", true, false},
                                SwitchCase{"", true, false}, SwitchCase{"0", true, false}}) {
        EXPECT_EQ(korvalis::settingsOnUnlessFalse(c.text), c.onUnlessFalse) << c.text;
        EXPECT_EQ(korvalis::settingsOnOnlyIfTrue(c.text), c.onOnlyIfTrue) << c.text;
    }
    EXPECT_EQ(korvalis::settingsBool(true), "TRUE");
    EXPECT_EQ(korvalis::settingsBool(false), "FALSE");
}

}  // namespace
