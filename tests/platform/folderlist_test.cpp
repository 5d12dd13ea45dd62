/*
 * Tests the wildcard matcher and the folder listing. The wildcard table shows that matching is
 * case sensitive and must cover the whole name. It also shows that '?' takes one whole character,
 * even a multi-byte letter. The ListFiles fixture creates one-byte files in a fresh TempDir
 * through file(), then compares listFiles' result with an exact ordered list.
 */
#include "platform/folderlist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;
using Names = std::vector<std::string>;

TEST(Wildcard, StarTakesAnyRunAndQuestionMarkOneCharacter) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // Anchoring works at both ends: 'm8_*.hex' rejects a trailing '.bak' and an extra '8'. '*' may
    // match nothing, as in 'm8_.hex' or the empty name, and an empty pattern matches no non-empty
    // name.
    const Case cases[] = {
        {"m8_*.hex", "m8_USBasp_1.2.hex", true},
        {"m8_*.hex", "m8_.hex", true},
        {"m8_*.hex", "m88_USBasp_1.2.hex", false},
        {"m8_*.hex", "m8_USBasp.hex.bak", false},
        {"m8_*.hex", "M8_USBASP.HEX", false},
        {"*.de.po", "tessaro.de.po", true},
        {"*.de.po", "tessaro.de.po.old", false},
        {"*.de.po", "de.po", false},
        {"?.hex", "ä.hex", true},
        {"?.hex", "ab.hex", false},
        {"*a*b*", "xxaxxbxx", true},
        {"*a*b", "aaab", true},
        {"*", "", true},
        {"", "x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(korvalis::matchesWildcard(c.pattern, c.name), c.matches)
            << c.pattern << " / " << c.name;
    }
}

class ListFiles : public ::testing::Test {
protected:
    void file(const std::string& name) { writeFile(folder.path() / name, "x"); }

    TempDir folder;
};

TEST_F(ListFiles, NamesSortWithoutRegardToCaseThenByCharacters) {
    for (const char* name : {"m8_b.hex", "m8_USBasp_1.2.hex", "m8_a.hex", "m8_Takt_1.0.hex", "m8_B.hex",
                             "m8_usbasp_1.0.hex", "m88_USBasp_1.2.hex", "m8_readme.txt"}) {
        file(name);
    }
    // 'm8_B.hex' and 'm8_b.hex' tie when case is ignored, and the uppercase one comes first.
    // 'm8_usbasp_1.0' precedes 'm8_USBasp_1.2' because '0' sorts before '2'.
    EXPECT_EQ(korvalis::listFiles(folder.path(), "m8_*.hex"),
              (Names{"m8_a.hex", "m8_B.hex", "m8_b.hex", "m8_Takt_1.0.hex", "m8_usbasp_1.0.hex",
                     "m8_USBasp_1.2.hex"}));
}

TEST_F(ListFiles, OnlyFilesAndLinksToFilesAreListed) {
    file("m8_Real_1.0.hex");
    file(".m8_Hidden_1.0.hex");
    file("target.bin");
    fs::create_directory(folder.path() / "m8_Folder_1.0.hex");
    writeFile(folder.path() / "m8_Folder_1.0.hex" / "m8_Inside_1.0.hex", "x");
    fs::create_symlink(folder.path() / "target.bin", folder.path() / "m8_Link_1.0.hex");
    fs::create_symlink(folder.path() / "missing.bin", folder.path() / "m8_Broken_1.0.hex");
    fs::create_directory_symlink(folder.path() / "m8_Folder_1.0.hex", folder.path() / "m8_DirLink_1.0.hex");
    ASSERT_EQ(mkfifo((folder.path() / "m8_Pipe_1.0.hex").c_str(), 0600), 0);

    // The leading '*' lets the dot name match. The folder, the broken link, the link to the folder
    // and the pipe are left out, and the folder's contents are not searched.
    EXPECT_EQ(korvalis::listFiles(folder.path(), "*m8_*.hex"),
              (Names{".m8_Hidden_1.0.hex", "m8_Link_1.0.hex", "m8_Real_1.0.hex"}));
}

TEST_F(ListFiles, AFolderThatCannotBeReadHasNoFiles) {
    // A missing path and a path naming a plain file both give an empty list.
    EXPECT_TRUE(korvalis::listFiles(folder.path() / "missing", "*").empty());
    file("plain");
    EXPECT_TRUE(korvalis::listFiles(folder.path() / "plain", "*").empty());
}

}  // namespace
