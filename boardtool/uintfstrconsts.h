// The board tool's messages (group "uintfstrconsts").
#pragma once

#include "messages.h"

namespace uintfstrconsts {

inline const korvalis::ResourceString strNoAccess{
    "uintfstrconsts", "strNoAccess",
    "An Korvalis was found but you havend access to it. Maybe you havend enougth rights."};
inline const korvalis::ResourceString strErrorConnectingToDevice{
    "uintfstrconsts", "strErrorConnectingToDevice", "Error connecting to Device"};
inline const korvalis::ResourceString strPleaseUseSpecialSoftware{
    "uintfstrconsts", "strPleaseUseSpecialSoftware",
    "Please use the Special Software for this Programmer Type"};
inline const korvalis::ResourceString strNoHelp{"uintfstrconsts", "strNoHelp", "No Help avalible"};

}  // namespace uintfstrconsts
