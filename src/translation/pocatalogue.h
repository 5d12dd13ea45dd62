// Translation catalogues: GNU gettext PO files, as the language switch reads
// them.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvalis {

// One usable entry of a catalogue, its texts in UTF-8.
struct CatalogueEntry {
    std::string id;           // a reference after "#: ", e.g. "ugeneralstrconsts.strlanguage"
    std::string source;       // msgid
    std::string translation;  // msgstr, never empty

    bool operator==(const CatalogueEntry&) const = default;
};

// A catalogue that cannot be opened, does not parse or is not valid text in
// its character set. The message names the file.
class CatalogueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The entries of a catalogue, in file order. Left out: the header, entries
// without a translation, entries without a reference and obsolete ("#~")
// entries. Contexts, flags and previous texts are ignored. An entry with
// several references ("#: a.b c.d") yields one entry per reference, all with
// the same texts. A catalogue whose header names a character set other than
// UTF-8 is converted to UTF-8. Throws CatalogueError, also for what GNU
// gettext itself rejects, such as one msgid given twice in one context.
std::vector<CatalogueEntry> ReadCatalogue(const std::filesystem::path& file);

}  // namespace korvalis
