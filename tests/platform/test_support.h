// Temporary folders and environment settings for the platform tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "scopedenv.h"
#include "tempdir.h"
#include <optional>
#include <string>

namespace testsupport {

using TempDir = testsupport::TempDir;

// Sets the user's locale before the first test, since Qt reads it once.
class LocaleEnvironment : public ::testing::Environment {
public:
    explicit LocaleEnvironment(std::string locale) : locale_(std::move(locale)) {}
    void SetUp() override { setenv("LC_ALL", locale_.c_str(), 1); }

private:
    std::string locale_;
};

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

}  // namespace testsupport
