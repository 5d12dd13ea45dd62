/*
 * Checks that ReadLanguageList reads languages/languages.txt under the program directory. It
 * expects one name per line whether lines end in LF, CRLF or CR, with empty lines kept and a final
 * line ending adding no name. It expects an empty list when the file or its folder is missing, and
 * a std::runtime_error when the path is a folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "guitest.h"
#include "platform/programdir.h"
#include "translation/translations.h"

namespace {

class LanguageList : public testing::Test {
protected:
    // Each test points the program directory at its own temporary folder, and TearDown clears it
    // so no later test reads this folder's files.
    void SetUp() override { korvalis::SetProgramDir(dir.qpath()); }
    void TearDown() override { korvalis::SetProgramDir({}); }

    guitest::TempDir dir;
};

TEST_F(LanguageList, OneNamePerLineWhateverTheLineEnds) {
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"Deutsch\nEnglish\n", {"Deutsch", "English"}},
        {"Deutsch\r\nEnglish\r\n", {"Deutsch", "English"}},
        {"Deutsch\rEnglish", {"Deutsch", "English"}},
        {"Deutsch\n\nFrançais ", {"Deutsch", "", "Français "}},
        {"\n", {""}},
        {"", {}},
    };
    for (const auto& c : cases) {
        dir.write("languages/languages.txt", c.text);
        EXPECT_EQ(korvalis::ReadLanguageList(), c.names) << c.text;
    }
}

TEST_F(LanguageList, WithoutTheFileTheListIsEmpty) {
    EXPECT_TRUE(korvalis::ReadLanguageList().empty());
    std::filesystem::create_directories(dir.path() / "languages");
    EXPECT_TRUE(korvalis::ReadLanguageList().empty());
}

TEST_F(LanguageList, AListThatCannotBeReadIsAnError) {
    std::filesystem::create_directories(dir.path() / "languages" / "languages.txt");
    EXPECT_THROW(korvalis::ReadLanguageList(), std::runtime_error);
}

}  // namespace
