// A firmware built by avr-gcc, in its Intel HEX form and coded as the files
// in "data" are, must load into exactly the image avr-objcopy writes as binary.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "firmware/codedfile.h"
#include "firmware/intelhex.h"

namespace {

using korvalis::Bytearray;

// Lines without their terminators; avr-objcopy ends them with "\r\n".
std::vector<std::string> readLines(const char* path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

Bytearray readBinary(const char* path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Data records up to one end record as the last line.
Bytearray load(const std::vector<std::string>& records) {
    Bytearray image;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::int32_t expected =
            i + 1 == records.size() ? korvalis::IHEX_END_OF_FILE : korvalis::IHEX_DATA;
        EXPECT_EQ(korvalis::ReadIHexLine(records[i], image), expected) << records[i];
    }
    return image;
}

TEST(AvrFirmware, IntelHexLoadsAsTheBinaryImage) {
    const Bytearray binary = readBinary(KORVALIS_FIXTURE_BIN);
    const std::vector<std::string> lines = readLines(KORVALIS_FIXTURE_HEX);
    ASSERT_GT(binary.size(), 16u);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(load(lines), binary);
}

TEST(AvrFirmware, CodedFileDecodesLineByLineToTheSameImage) {
    const std::vector<std::string> plain = readLines(KORVALIS_FIXTURE_HEX);
    const std::vector<std::string> coded = readLines(KORVALIS_FIXTURE_CODED);
    ASSERT_EQ(coded.size(), plain.size());

    std::vector<std::string> records;
    for (std::size_t i = 0; i < coded.size(); ++i) {
        EXPECT_NE(coded[i], plain[i]);
        records.push_back(korvalis::Decrypt(coded[i], korvalis::MY_KEY));
    }
    EXPECT_EQ(records, plain);
    EXPECT_EQ(load(records), readBinary(KORVALIS_FIXTURE_BIN));
}

}  // namespace
