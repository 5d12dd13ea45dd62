// The part choice without a window: the order of the part type list, the
// part a signature identifies in that order, and the editors a part's
// modules enable.
#include <gtest/gtest.h>

#include <filesystem>

#include "coretest.h"
#include "partchoice.h"
#include "partmodel/partfile.h"

namespace {

using coretest::partFileText;
using varnholt::PartCatalogue;

const std::vector<std::string> kAtmega8 = {"0x1E", "0x93", "0x07"};

// Names sorted as the home platform lists a folder: without regard to case,
// names equal so in byte order; entries that are no part files are left out.
TEST(PartCatalogue, ListsThePartsInOneOrderWhateverTheFileSystemDoes) {
    testsupport::TempDir folder;
    for (const char* name : {"Zeta", "alpha", "q", "m8a", "Beta", "Q", "m8"}) {
        folder.write(std::string(name) + ".xml", partFileText(kAtmega8, false, false));
    }
    folder.write("notes.txt", "not a part");
    std::filesystem::create_directories(folder.path() / "x.xml");
    EXPECT_EQ(PartCatalogue(folder.path()).types(),
              (std::vector<std::string>{"alpha", "Beta", "m8", "m8a", "Q", "q", "Zeta"}));
}

// ATmega8 and ATmega8A share their signature; the part that sorts first
// wins, in whatever order the files were made.
TEST(PartCatalogue, TheATmega8SignatureGivesTheSamePartEveryTime) {
    for (const auto& order : {std::vector<std::string>{"m8a", "m8", "t85"},
                              std::vector<std::string>{"t85", "m8", "m8a"}}) {
        testsupport::TempDir folder;
        for (const std::string& name : order) {
            folder.write(name + ".xml",
                         partFileText(name == "t85" ? std::vector<std::string>{"0x1E", "0x93",
                                                                               "0x0B"}
                                                    : kAtmega8,
                                      true, true));
        }
        const PartCatalogue parts(folder.path());
        EXPECT_EQ(parts.identify({0x1E, 0x93, 0x07}).part, "m8");
        EXPECT_EQ(parts.identify({0x1E, 0x93, 0x0B}).part, "t85");
        EXPECT_EQ(parts.identify({0x1E, 0x95, 0x0F}).part, std::nullopt);
    }
}

TEST(PartCatalogue, TheShippedPartsGiveTheATmega8ForItsSignature) {
    const PartCatalogue parts(KORVALIS_PROGDATA_DIR);
    const varnholt::Identification found = parts.identify({0x1E, 0x93, 0x07});
    EXPECT_EQ(found.part, "m8");
    EXPECT_TRUE(found.skipped.empty());
    const std::vector<std::string> types = parts.types();
    ASSERT_FALSE(types.empty());
    EXPECT_TRUE(std::is_sorted(types.begin(), types.end()));
}

// Files that cannot be read are passed over and named; the search goes on
// in listing order and stops at the first match.
TEST(PartCatalogue, AnUnreadablePartFileIsPassedOverAndNamed) {
    testsupport::TempDir folder;
    folder.write("broken.xml", "<part><Signature>");
    folder.write("m8.xml", partFileText(kAtmega8, true, true));
    folder.write("x_number.xml", partFileText({"0x1E", "nine", "0x01"}, true, true));
    const PartCatalogue parts(folder.path());

    const varnholt::Identification m8 = parts.identify({0x1E, 0x93, 0x07});
    EXPECT_EQ(m8.part, "m8");
    ASSERT_EQ(m8.skipped.size(), 1u);
    EXPECT_NE(m8.skipped[0].find((folder.path() / "broken.xml").string()), std::string::npos)
        << m8.skipped[0];

    const varnholt::Identification none = parts.identify({0x1E, 0x95, 0x0F});
    EXPECT_EQ(none.part, std::nullopt);
    ASSERT_EQ(none.skipped.size(), 2u);
    EXPECT_NE(none.skipped[0].find("broken.xml"), std::string::npos) << none.skipped[0];
    EXPECT_NE(none.skipped[1].find("x_number.xml"), std::string::npos) << none.skipped[1];
    EXPECT_NE(none.skipped[1].find("\"nine\""), std::string::npos) << none.skipped[1];

    // Choosing such a part still reports its file.
    EXPECT_THROW(parts.choose("broken"), korvalis::PartFileError);
}

TEST(PartCatalogue, TheModulesDecideTheEditors) {
    struct Case {
        const char* part;
        bool fuse, lockBit;
    };
    const Case cases[] = {{"both", true, true}, {"fuses", true, false}, {"lock", false, true},
                          {"none", false, false}};
    testsupport::TempDir folder;
    for (const Case& c : cases) {
        folder.write(std::string(c.part) + ".xml", partFileText(kAtmega8, c.fuse, c.lockBit));
    }
    const PartCatalogue parts(folder.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        const varnholt::PartChoice choice = parts.choose(c.part);
        EXPECT_EQ(choice.fuses, c.fuse);
        EXPECT_EQ(choice.lockBits, c.lockBit);
    }
}

}  // namespace
