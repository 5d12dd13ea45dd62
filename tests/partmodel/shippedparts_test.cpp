// The shipped part files against avrdude's own part list: the program
// identifies a chip by the file's signature and hands the file name to
// avrdude as the part id, so both must agree with avrdude.conf.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "partmodel/partfile.h"

namespace fs = std::filesystem;
using namespace korvalis;

namespace {

// Holds one part block's data: its signature bytes and the names of the memory blocks it declares.
struct ConfPart {
    std::vector<std::int32_t> signature;
    std::set<std::string> memories;
};

std::string trimmed(std::string line) {
    // Drops everything from a # onward, then strips surrounding spaces, tabs and carriage returns.
    // A line that is all blank becomes empty.
    line.erase(std::min(line.find('#'), line.size()));
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

std::string quoted(const std::string& line) {
    // Returns the text between the first two double quotes, or an empty string when the line has
    // no quote.
    const auto open = line.find('"');
    const auto close = line.find('"', open + 1);
    return open == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

std::vector<std::int32_t> signatureOf(const std::string& line) {
    // Reads the space-separated numbers after '='. Base 0 lets stol take 0x-prefixed hex, and stol
    // stops at the first character it cannot use, such as a trailing ';'.
    std::istringstream values(line.substr(line.find('=') + 1));
    std::vector<std::int32_t> bytes;
    std::string word;
    while (values >> word) bytes.push_back(static_cast<std::int32_t>(std::stol(word, nullptr, 0)));
    return bytes;
}

// The "part" blocks of avrdude.conf by id, with what they inherit from their
// parent ("part parent "m48"") and without memories assigned NULL.
std::map<std::string, ConfPart> readAvrdudeConf(const fs::path& file) {
    std::map<std::string, ConfPart> parts;
    std::ifstream in(file);
    std::string raw;
    // depth counts the open blocks: 1 inside a part or programmer block, 2 inside a memory block
    // of a part. A line holding only ';' closes one level.
    int depth = 0;
    bool inPart = false;
    std::string id;
    ConfPart current;
    while (std::getline(in, raw)) {
        const std::string line = trimmed(raw);
        if (line.empty()) continue;
        if (depth == 0) {
            inPart = line.starts_with("part");
            if (inPart || line.starts_with("programmer")) ++depth;
            // A part that names a parent starts as a copy of the parent's entry. The parent must
            // therefore appear earlier in the file, or at() throws.
            if (inPart)
                current =
                    line.find("parent") != std::string::npos ? parts.at(quoted(line)) : ConfPart{};
            continue;
        }
        if (line == ";") {
            // A part is stored under its id only when its own block closes, so a memory block
            // closing at depth 2 does not store it.
            if (--depth == 0 && inPart) parts[id] = current;
            continue;
        }
        // Only lines directly inside a part block are read. Programmer blocks and the contents of
        // memory blocks are skipped.
        if (!inPart || depth != 1) continue;
        const std::string key = line.substr(0, line.find_first_of(" \t="));
        if (key == "id") {
            id = quoted(line);
        } else if (key == "signature") {
            current.signature = signatureOf(line);
        } else if (key == "memory") {
            // A memory set to NULL removes one inherited from the parent. It opens no block, so
            // depth is not raised.
            if (line.find("NULL") != std::string::npos) {
                current.memories.erase(quoted(line));
            } else {
                current.memories.insert(quoted(line));
                ++depth;
            }
        }
    }
    return parts;
}

// Maps each register name used in the part files to the avrdude memory it is programmed as.
const std::map<std::string, std::string> kAvrdudeMemory = {
    {"LOW", "lfuse"}, {"HIGH", "hfuse"}, {"EXTENDED", "efuse"}, {"LOCKBIT", "lock"}};

// Keeps only a part's fuse and lock memories, so other memories it declares play no part in the
// comparison.
std::set<std::string> fuseMemories(const ConfPart& part) {
    std::set<std::string> memories;
    for (const auto& [reg, memory] : kAvrdudeMemory) {
        if (part.memories.contains(memory)) memories.insert(memory);
    }
    return memories;
}

// The avrdude memories that the files' registers become, with a check that
// every field lies within the register byte and every named value within
// its field.
std::set<std::string> registerMemories(const fs::path& file) {
    std::set<std::string> memories;
    // Each file must hold both modules. A missing module is recorded as a failure, and the next
    // module is still checked.
    for (std::string_view moduleClass : {kFuseModule, kLockBitModule}) {
        const std::optional<ModuleRows> rows = readModule(file, moduleClass);
        if (!rows) {
            ADD_FAILURE() << file << " has no module " << moduleClass;
            continue;
        }
        for (const RegisterRow& reg : *rows) {
            EXPECT_TRUE(kAvrdudeMemory.contains(reg.name)) << file << ": " << reg.name;
            if (kAvrdudeMemory.contains(reg.name)) memories.insert(kAvrdudeMemory.at(reg.name));
            for (const FieldRow& field : reg.fields) {
                const auto* flag = dynamic_cast<const TBitFieldItem*>(field.item.get());
                const auto* values = dynamic_cast<const TEnumeratorItem*>(field.item.get());
                // Each field is taken to be either a flag or an enumerator. Both kinds carry a
                // mask, which must lie within the one register byte.
                const std::int32_t mask = flag ? flag->FMask : values->FMask;
                EXPECT_TRUE(mask > 0 && mask <= 0xFF) << file << ": " << field.name;
                if (!values) continue;
                EXPECT_FALSE(values->ValuesList.empty()) << file << ": " << field.name;
                for (std::int32_t value : values->ValuesList) {
                    // A value moved into its field's place must have no bit outside the mask. With
                    // mask 0x30 and shift 4, value 3 gives 0x30 and passes, while value 4 gives
                    // 0x40 and fails.
                    EXPECT_EQ((value << values->FShiftCount) & ~mask, 0)
                        << file << ": " << field.name << " value " << value;
                }
            }
        }
    }
    return memories;
}

class ShippedParts : public ::testing::Test {
protected:
    static const std::map<std::string, ConfPart>& conf() {
        // Function-local statics parse the configuration and fix the folder once, on first use.
        // All tests of the fixture then share them.
        static const std::map<std::string, ConfPart> parts = readAvrdudeConf(KORVALIS_AVRDUDE_CONF);
        return parts;
    }

    static const fs::path& folder() {
        static const fs::path dir = KORVALIS_PROGDATA_DIR;
        return dir;
    }
};

}  // namespace

TEST_F(ShippedParts, AvrdudeConfIsRead) {
    // A guard for the parser below: known parts, one of them inherited.
    ASSERT_TRUE(conf().contains("m328p"));
    // m328p carries its own signature. m48p gets its memories from a parent. m8 has no efuse, so
    // the check can tell the memory sets apart.
    EXPECT_EQ(conf().at("m328p").signature, (std::vector<std::int32_t>{0x1E, 0x95, 0x0F}));
    ASSERT_TRUE(conf().contains("m48p"));
    EXPECT_EQ(fuseMemories(conf().at("m48p")),
              (std::set<std::string>{"lfuse", "hfuse", "efuse", "lock"}));
    EXPECT_EQ(fuseMemories(conf().at("m8")), (std::set<std::string>{"lfuse", "hfuse", "lock"}));
}

TEST_F(ShippedParts, FolderHoldsTheBoardsOwnControllers) {
    const std::vector<std::string> types = listPartTypes(folder());
    // The three controllers must be among the listed types, and the license files must ship beside
    // them.
    for (const char* controller : {"m8", "m88", "m168"}) {
        EXPECT_NE(std::find(types.begin(), types.end(), controller), types.end()) << controller;
    }
    EXPECT_TRUE(fs::is_regular_file(folder() / "LICENSE"));
    EXPECT_TRUE(fs::is_regular_file(folder() / "Apache-2.0.txt"));
}

TEST_F(ShippedParts, EveryFileAgreesWithAvrdude) {
    const std::vector<std::string> types = listPartTypes(folder());
    ASSERT_FALSE(types.empty());
    for (const std::string& type : types) {
        SCOPED_TRACE(type);
        const fs::path file = partFile(folder(), type);
        // An ASSERT inside the loop ends the whole test. Once one part is unknown to avrdude, or
        // has a signature of another length, the later types go unchecked.
        ASSERT_TRUE(conf().contains(type)) << "avrdude knows no part " << type;
        const ConfPart& known = conf().at(type);

        // The size check comes before the copy because the copy writes into an array of exactly
        // three bytes.
        ASSERT_EQ(known.signature.size(), 3u);
        EXPECT_EQ(readSignature(file), known.signature);
        std::array<std::uint8_t, 3> id{};
        std::copy(known.signature.begin(), known.signature.end(), id.begin());
        EXPECT_TRUE(signatureMatches(file, id));

        const PartModules modules = readModules(file);
        EXPECT_TRUE(modules.fuse);
        EXPECT_TRUE(modules.lockBit);
        // The file's registers must become exactly the fuse and lock memories that avrdude lists
        // for the part, no more and no fewer.
        EXPECT_EQ(registerMemories(file), fuseMemories(known));
    }
}
