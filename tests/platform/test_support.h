// Temporary folders and environment settings for the platform tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tempdir.h"
#include <optional>
#include <string>

namespace testsupport {

using TempDir = testsupport::TempDir;

// Sets (or, with no value, removes) one environment variable and puts the
// old value back at the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        apply(value);
    }
    ~ScopedEnv() { apply(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const std::optional<std::string>& value) {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }

    const char* name_;
    std::optional<std::string> old_;
};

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
