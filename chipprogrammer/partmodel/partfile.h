// Part description files: one XML file per part type in the folder "progdata"
// beside the program, named by the part id that avrdude knows.
//
//   <any root>
//     <Signature> three children of any name, each a number </Signature>
//     <templates>
//       <any class="FUSE" | class="LOCKBIT">
//         <registers>
//           <any name="LOW">
//             <bitfield name=".." text=".." mask=".." [enum=".."]/>
//           </any>
//         </registers>
//         <enumerator name=".."> <any text=".." val=".."/> ... </enumerator>
//       </any>
//     </templates>
//   </any>
//
// Every reader parses the whole file again and keeps nothing of the document.
// Only elements count: comments and other nodes among the children are
// skipped. A file that lacks what a reader takes for granted raises
// PartFileError naming the file and what is missing.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "partmodel/partnumber.h"
#include "partmodel/registermodel.h"

namespace korvalis {

// A part description file that cannot be read, is not well-formed, lacks an
// element or attribute, holds a bad number or a multi-bit mask of 0.
class PartFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kFuseModule = "FUSE";
inline constexpr std::string_view kLockBitModule = "LOCKBIT";

// "progdata" inside the program's folder.
std::filesystem::path partFolder(const std::filesystem::path& programDir);

// The part type names: every file "*.xml" of the folder less its ".xml",
// in the order in which the program's home platform lists a folder (by
// name without regard to case). Folders are left out; a missing folder
// gives an empty list.
std::vector<std::string> listPartTypes(const std::filesystem::path& folder);

// The file of a part type.
std::filesystem::path partFile(const std::filesystem::path& folder, std::string_view partType);

// The numbers of the children of "Signature", in document order.
std::vector<std::int32_t> readSignature(const std::filesystem::path& file);

// The file's signature equals the chip's: as many children as the file has are
// compared; a file with more than three never matches.
bool signatureMatches(const std::filesystem::path& file,
                      const std::array<std::uint8_t, 3>& deviceId);

// The first part type, in listing order, whose file carries the signature.
std::optional<std::string> findPartBySignature(const std::filesystem::path& folder,
                                               const std::array<std::uint8_t, 3>& deviceId);

// Which modules "templates" holds; decides whether the editors can open.
struct PartModules {
    bool fuse = false;
    bool lockBit = false;
};
PartModules readModules(const std::filesystem::path& file);

// The names of the registers of the module of that class (the last one
// when several carry it), in order; nothing when the file has none. Only
// the names are read, so a faulty bit field does not keep them back.
std::optional<std::vector<std::string>> readRegisterNames(const std::filesystem::path& file,
                                                          std::string_view moduleClass);

// The rows of the editor's tree for one module.
struct FieldRow {
    std::string name;
    std::unique_ptr<TFuseItem> item;  // a TBitFieldItem or a TEnumeratorItem
};

struct RegisterRow {
    std::string name;
    std::unique_ptr<TRegisterItem> item;  // starts at 0xFF
    std::vector<FieldRow> fields;         // the register's field items, in row order
};

using ModuleRows = std::vector<RegisterRow>;

// The registers of the module of that class (the last one when several carry
// it), or nothing when the file has none. A bit field with "enum" gives one
// row per enumerator of that name in its module, possibly none.
std::optional<ModuleRows> readModule(const std::filesystem::path& file,
                                     std::string_view moduleClass);

}  // namespace korvalis
