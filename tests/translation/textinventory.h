// Every text the shipped catalogues translate: the messages both programs
// register and the texts of every form of both programs, with the built-in
// text of each, sorted into the catalogue file that holds it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace texttool {

struct Text {
    std::string id;       // "uintfstrconsts.strnohelp", "TFMAIN.acRefresh.Hint"
    std::string builtin;  // UTF-8
};

// One catalogue file of a language: "<name>.<code>.po".
struct Catalogue {
    std::string name;  // "tessaro", "varnholt", "korvalis" (the shared texts)
    std::vector<Text> texts;
};

// Creates every form of both programs (the process needs a QApplication on
// the offscreen platform) and collects their texts and all messages.
std::vector<Catalogue> collectTexts();

// The PO text of one catalogue. `translate` gives an entry's translation:
// the built-in text for the language the program is written in, a kept
// translation (or nothing) for another.
std::string poText(const Catalogue& catalogue, const std::string& languageCode,
                   const std::vector<std::string>& translations);

// Writes "<folder>/<name>.<code>.po" for every catalogue. With `builtin`,
// every translation is the built-in text; otherwise the translations of the
// existing file are kept by id and new texts get an empty one. Returns the
// files written.
std::vector<std::filesystem::path> writeCatalogues(const std::vector<Catalogue>& catalogues,
                                                   const std::filesystem::path& folder,
                                                   const std::string& languageCode, bool builtin);

}  // namespace texttool
