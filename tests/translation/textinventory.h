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
    // The code of the language the built-in text is written in: German,
    // but for the foundation's texts that came to it in English.
    std::string language = "de";
};

// One catalogue file of a language: "<name>.<code>.po".
struct Catalogue {
    std::string name;  // "tessaro", "varnholt", "korvalis" (the shared texts)
    std::vector<Text> texts;
};

// Creates every form of both programs (the process needs a QApplication on
// the offscreen platform) and collects their texts and all messages.
std::vector<Catalogue> collectTexts();

// The PO text of one catalogue, with the translation of each of its texts
// in order.
std::string poText(const Catalogue& catalogue, const std::string& languageCode,
                   const std::vector<std::string>& translations);

// Writes "<folder>/<name>.<code>.po" for every catalogue. A text written in
// the file's language is translated by its built-in text; for every other
// text the translation of the existing file is kept by id while it was made
// from the same built-in text, and is empty otherwise. Returns the files
// written.
std::vector<std::filesystem::path> writeCatalogues(const std::vector<Catalogue>& catalogues,
                                                   const std::filesystem::path& folder,
                                                   const std::string& languageCode);

}  // namespace texttool
