// Switching the program's language at run time: catalogues of the language
// from the folder "languages" beside the executable, applied to the
// messages and to the texts of the form windows that exist.
//
// Two kinds of catalogue entry id:
//   "group.name"                 a message (see messages.h), in any case
//   "CLASS.component.property"   a form text: the form's class name in upper
//                                case exactly, a component of that form and
//                                one of its text properties (forms.h), both
//                                in any case
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis {

// The first two characters of a language name, ASCII letters in lower case
// ("Deutsch" gives "de").
std::string LanguageCode(std::string_view Lang);

// Sets every message of `group` anew from the catalogue file: the
// translation of the entry whose id is the message's (any case), else of
// the first entry whose source text is the message's built-in text, else
// the built-in text. A group without messages changes nothing. Throws
// CatalogueError.
void TranslateUnitResourceStrings(std::string_view group, const std::filesystem::path& catalogue);

// Applies every catalogue file of the language (name ending in ".<code>.po",
// in the order the folder lists them): each file translates the message
// groups its ids name, then sets the texts of the forms its entries address.
// Once a file of the language has been read, Qt's own texts take Qt's
// catalogue for the code (Qt's English without one). No folder or no file:
// nothing changes, Qt's texts included. An entry naming a property that its
// component lacks throws PropertyError and ends the load there (naming the
// files refused before it too). A file that
// cannot be read or that the reader refuses is passed over; after the other
// files have been applied, one CatalogueError names every such file with
// the reader's report. What was applied stays.
void LoadLanguage(std::string_view Lang);

// The code of the language the programs' own texts are written in.
inline constexpr std::string_view kBuiltInLanguageCode = "de";

// Qt's own texts in German, the language of the programs' built-in texts:
// for a program's start, before any catalogue has been applied.
void UseBuiltInQtLanguage();

// The language names of "languages.txt" in the catalogue folder, one per
// line, in file order; empty lines are names too. Empty when the file does
// not exist; throws std::runtime_error when it exists but cannot be read.
std::vector<std::string> ReadLanguageList();

}  // namespace korvalis
