// The settings of varnholt: "config.xml" in the settings folder of
// "ostrand/programmer", every key with its value when absent or unusable.
#pragma once

#include <string_view>
#include <vector>

#include "settings/settingsstore.h"

namespace korvalis::programmersettings {

inline constexpr std::string_view kFolderName = "ostrand/programmer";  // for GetConfigDir
inline constexpr std::string_view kFileName = "config.xml";
inline const SettingsShape kShape{"CONFIG", "config"};

// The text of the selected part type entry; empty: no part selected.
inline constexpr std::string_view kType = "TYPE";
// Window bounds, decimal pixels; a text that is no number keeps the designed value.
inline constexpr std::string_view kLeft = "LEFT";
inline constexpr std::string_view kTop = "TOP";
inline constexpr std::string_view kWidth = "WIDTH";
inline constexpr std::string_view kHeight = "HEIGHT";
// A line of "languages.txt"; empty: no language chosen.
inline constexpr std::string_view kLanguage = "LANGUAGE";
// The file names chosen in the browse dialogs of the flash and EEPROM edits.
inline constexpr std::string_view kHexFile = "HEXFILE";
inline constexpr std::string_view kEepFile = "EEPFILE";
// Memories to program: "TRUE" or "FALSE". Flash and fuses are on unless the
// text is exactly "FALSE" (settingsOnUnlessFalse); EEPROM and lock bits are
// on only when it is exactly "TRUE" (settingsOnOnlyIfTrue).
inline constexpr std::string_view kDoWriteFlash = "DOWRITEFLASH";
inline constexpr std::string_view kDoWriteEeprom = "DOWRITEEEPROM";
inline constexpr std::string_view kDoWriteFuses = "DOWRITEFUSES";
inline constexpr std::string_view kDoWriteLockBits = "DOWRITELOCKBITS";
// The fuse and lock-bit texts of the editor, one "  NAME: 0xHH" and a
// carriage return per register; empty: none.
inline constexpr std::string_view kFuses = "FUSES";
inline constexpr std::string_view kLockBits = "LOCKBITS";
// The part type the editor made each text for. A text without it (a file
// of an earlier version, which kept TYPE only) is tied to no part: it is
// shown, but not programmed until the editor confirms it for a part.
inline constexpr std::string_view kFusesType = "FUSESTYPE";
inline constexpr std::string_view kLockBitsType = "LOCKBITSTYPE";

// The window's bounds as designed.
inline constexpr int kDesignedLeft = 292;
inline constexpr int kDesignedTop = 156;
inline constexpr int kDesignedWidth = 347;
inline constexpr int kDesignedHeight = 408;

// Every key, empty before a file is read, in the order in which they are written.
inline std::vector<StoredValue> storedValues() {
    std::vector<StoredValue> values;
    for (std::string_view key : {kType, kLeft, kTop, kWidth, kHeight, kLanguage, kHexFile, kEepFile,
                                 kDoWriteFlash, kDoWriteEeprom, kDoWriteFuses, kDoWriteLockBits,
                                 kFuses, kLockBits, kFusesType, kLockBitsType})
        values.push_back({std::string(key), {}});
    return values;
}

}  // namespace korvalis::programmersettings
