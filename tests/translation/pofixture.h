// Small PO catalogues for the translation tests.
#pragma once

#include <string>
#include <string_view>

namespace pofixture {

// A header naming the character set; the texts after it must be in that set.
inline std::string header(std::string_view charset = "UTF-8") {
    return "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=" + std::string(charset) +
           "\\n\"\n\n";
}

inline std::string entry(std::string_view reference, std::string_view source,
                         std::string_view translation) {
    return "#: " + std::string(reference) + "\nmsgid \"" + std::string(source) + "\"\nmsgstr \"" +
           std::string(translation) + "\"\n\n";
}

// An entry with its reference as context too, as entries that share a
// source text need one to be valid.
inline std::string contexted(std::string_view reference, std::string_view source,
                             std::string_view translation) {
    return "#: " + std::string(reference) + "\nmsgctxt \"" + std::string(reference) + "\"" +
           entry(reference, source, translation).substr(reference.size() + 3);
}

}  // namespace pofixture
