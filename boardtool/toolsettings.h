// The settings of tessaro: "korvalis.xml" in the settings folder of
// "korvalis", every key with its value before a file is read.
#pragma once

#include <string_view>
#include <vector>

#include "settings/settingsstore.h"

namespace korvalis::toolsettings {

inline constexpr std::string_view kFolderName = "korvalis";  // for GetConfigDir
inline constexpr std::string_view kFileName = "korvalis.xml";
// The values sit under an element named after the main window.
inline const SettingsShape kShape{"CONFIG", "fMain"};

// Window bounds and the width of the board list, decimal pixels, written on
// close; empty or no number: the designed value stays.
inline constexpr std::string_view kTop = "TOP";
inline constexpr std::string_view kLeft = "LEFT";
inline constexpr std::string_view kWidth = "WIDTH";
inline constexpr std::string_view kHeight = "HEIGHT";
inline constexpr std::string_view kHDivider = "HDIVIDER";
// The chosen language, a line of "languages.txt".
inline constexpr std::string_view kLanguage = "LANGUAGE";

inline constexpr std::string_view kDefaultLanguage = "Deutsch";

// The window's bounds and divider as designed.
inline constexpr int kDesignedLeft = 358;
inline constexpr int kDesignedTop = 109;
inline constexpr int kDesignedWidth = 653;
inline constexpr int kDesignedHeight = 487;
inline constexpr int kDesignedDivider = 233;

// Every key with its value before a file is read, in the order in which
// they are written.
inline std::vector<StoredValue> storedValues() {
    return {{std::string(kTop), {}},     {std::string(kLeft), {}},
            {std::string(kWidth), {}},   {std::string(kHeight), {}},
            {std::string(kHDivider), {}}, {std::string(kLanguage), std::string(kDefaultLanguage)}};
}

}  // namespace korvalis::toolsettings
