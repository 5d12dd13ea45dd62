#include "translation/pocatalogue.h"

#include <gettext-po.h>
#include <iconv.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>
#include <type_traits>

#include "messages.h"

namespace korvalis {
namespace {

const ResourceString strCatalogueUnreadable{"utils", "strCatalogueUnreadable",
                                            "Cannot read the catalogue \"%s\": %s"};
const ResourceString strCatalogueLineError{"utils", "strCatalogueLineError",
                                           "Error in the catalogue \"%s\", line %d: %s"};
const ResourceString strUnknownCharset{"utils", "strUnknownCharset", "unknown character set %s"};
const ResourceString strNotInCharset{"utils", "strNotInCharset", "text that is not valid %s"};
const ResourceString strNotAFile{"utils", "strNotAFile", "not a file"};

constexpr std::size_t noLine = static_cast<std::size_t>(-1);
constexpr std::size_t iconvFailed = static_cast<std::size_t>(-1);

CatalogueError unreadable(const std::filesystem::path& file, std::string_view reason) {
    return CatalogueError(FormatMessage(strCatalogueUnreadable.text(), {file.string(), reason}));
}

CatalogueError atLine(const std::filesystem::path& file, std::size_t line,
                      std::string_view reason) {
    if (line == noLine) return unreadable(file, reason);
    return CatalogueError(
        FormatMessage(strCatalogueLineError.text(), {file.string(), std::to_string(line), reason}));
}

// The first line that spells "charset=<charset>", in any case. The reader
// warns of a character set it does not know without a position, so the
// line is looked up in the text itself.
std::size_t charsetLine(const std::filesystem::path& file, const std::string& charset) {
    std::ifstream in(file, std::ios::binary);
    const std::string wanted = asciiLower("charset=" + charset);
    std::string text;
    for (std::size_t line = 1; std::getline(in, text); ++line) {
        if (asciiLower(text).find(wanted) != std::string::npos) return line;
    }
    return noLine;
}

// What libgettextpo reported while reading one file. Its handlers get no
// user data, so they reach the read in progress through `reading`.
struct ReadReport {
    const std::filesystem::path& file;
    std::string firstError;
    std::jmp_buf fatal;
};
ReadReport* reading = nullptr;

std::string describe(std::size_t line, const char* text) {
    std::string_view reason = text != nullptr ? text : "";
    while (!reason.empty() && reason.back() == '\n') reason.remove_suffix(1);
    return atLine(reading->file, line, reason).what();
}

void onProblem(int severity, po_message_t, const char*, std::size_t line, std::size_t, int,
               const char* text) {
    if (severity == PO_SEVERITY_WARNING) return;
    if (reading->firstError.empty()) reading->firstError = describe(line, text);
    // The reader must not go on after a fatal error.
    if (severity == PO_SEVERITY_FATAL_ERROR) std::longjmp(reading->fatal, 1);
}

void onProblemPair(int severity, po_message_t message, const char* file, std::size_t line,
                   std::size_t column, int multiline, const char* text, po_message_t, const char*,
                   std::size_t, std::size_t, int, const char*) {
    onProblem(severity, message, file, line, column, multiline, text);
}

// Kept apart so that nothing with a destructor lives between setjmp and the
// jump back from a fatal error. Null when the file cannot be opened or the
// reader gave up.
po_file_t readGuarded(ReadReport& report) {
    static const po_xerror_handler handler{onProblem, onProblemPair};
    reading = &report;
    if (setjmp(report.fatal) != 0) {
        reading = nullptr;
        return nullptr;
    }
    po_file_t catalogue = po_file_read(report.file.c_str(), &handler);
    reading = nullptr;
    return catalogue;
}

struct PoFileFree {
    void operator()(po_file_t file) const { po_file_free(file); }
};
using PoFile = std::unique_ptr<std::remove_pointer_t<po_file_t>, PoFileFree>;

struct PoIteratorFree {
    void operator()(po_message_iterator_t iterator) const { po_message_iterator_free(iterator); }
};
using PoIterator = std::unique_ptr<std::remove_pointer_t<po_message_iterator_t>, PoIteratorFree>;

struct CFree {
    void operator()(char* text) const { std::free(text); }
};

PoFile openCatalogue(const std::filesystem::path& file) {
    // The reader opens a folder and then fails fatally reading it.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        throw unreadable(file, error ? error.message() : strNotAFile.text());
    }
    ReadReport report{file};
    PoFile catalogue(readGuarded(report));
    const int openError = errno;
    if (!report.firstError.empty()) throw CatalogueError(report.firstError);
    if (!catalogue) throw unreadable(file, std::strerror(openError));
    return catalogue;
}

// The character set that a header names; empty when it names none, gettext's
// template placeholder "CHARSET", or UTF-8.
std::string headerCharset(const char* header) {
    if (header == nullptr) return {};
    const std::unique_ptr<char, CFree> field(po_header_field(header, "Content-Type"));
    if (!field) return {};
    const std::string type = field.get();
    const std::size_t at = asciiLower(type).find("charset=");
    if (at == std::string::npos) return {};
    std::string charset = type.substr(at + std::strlen("charset="));
    charset = charset.substr(0, charset.find_first_of("; \t"));
    const std::string lower = asciiLower(charset);
    if (lower == "charset" || lower == "utf-8" || lower == "utf8") return {};
    return charset;
}

// Turns the texts of one catalogue domain into UTF-8.
class ToUtf8 {
public:
    ToUtf8(const std::filesystem::path& file, std::string charset)
        : file_(file), charset_(std::move(charset)) {
        if (charset_.empty()) return;
        converter_ = iconv_open("UTF-8", charset_.c_str());
        if (converter_ == reinterpret_cast<iconv_t>(-1)) {
            converter_ = nullptr;
            throw atLine(file_, charsetLine(file_, charset_),
                         FormatMessage(strUnknownCharset.text(), {charset_}));
        }
    }
    ~ToUtf8() {
        if (converter_ != nullptr) iconv_close(converter_);
    }
    ToUtf8(const ToUtf8&) = delete;
    ToUtf8& operator=(const ToUtf8&) = delete;

    std::string operator()(const char* text) const {
        if (converter_ == nullptr) return text;
        iconv(converter_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(text);
        std::size_t inLeft = std::strlen(text);
        std::string out;
        while (inLeft > 0) {
            char buffer[256];
            char* next = buffer;
            std::size_t room = sizeof buffer;
            const bool failed = iconv(converter_, &in, &inLeft, &next, &room) == iconvFailed;
            const int error = errno;
            out.append(buffer, static_cast<std::size_t>(next - buffer));
            // A full buffer only means another round.
            if (failed && error != E2BIG) {
                throw unreadable(file_, FormatMessage(strNotInCharset.text(), {charset_}));
            }
        }
        return out;
    }

private:
    const std::filesystem::path& file_;
    std::string charset_;
    iconv_t converter_ = nullptr;
};

// A reference as it stood after "#: "; the reader splits off a trailing
// ":<number>" as a line number.
std::string referenceText(po_filepos_t position) {
    std::string text = po_filepos_file(position);
    const std::size_t line = po_filepos_start_line(position);
    if (line != noLine) text += ':' + std::to_string(line);
    return text;
}

bool isHeader(po_message_t message) {
    return po_message_msgctxt(message) == nullptr && *po_message_msgid(message) == '\0';
}

void appendEntries(po_message_t message, const ToUtf8& toUtf8,
                   std::vector<CatalogueEntry>& entries) {
    if (po_message_is_obsolete(message) || isHeader(message)) return;
    // A stateful character set can spell an empty text with shift sequences
    // alone; what counts is the text after the conversion.
    const std::string translation = toUtf8(po_message_msgstr(message));
    if (translation.empty()) return;
    const std::string source = toUtf8(po_message_msgid(message));
    for (int i = 0; po_filepos_t position = po_message_filepos(message, i); ++i) {
        entries.push_back({toUtf8(referenceText(position).c_str()), source, translation});
    }
}

void appendDomain(po_file_t catalogue, const char* domain, const std::filesystem::path& file,
                  std::vector<CatalogueEntry>& entries) {
    // The header comes as a copy of its own, which is ours to free.
    const std::unique_ptr<char, CFree> header(
        const_cast<char*>(po_file_domain_header(catalogue, domain)));
    const ToUtf8 toUtf8(file, headerCharset(header.get()));
    const PoIterator messages(po_message_iterator(catalogue, domain));
    while (po_message_t message = po_next_message(messages.get())) {
        appendEntries(message, toUtf8, entries);
    }
}

}  // namespace

std::vector<CatalogueEntry> ReadCatalogue(const std::filesystem::path& file) {
    const PoFile catalogue = openCatalogue(file);
    std::vector<CatalogueEntry> entries;
    for (const char* const* domain = po_file_domains(catalogue.get()); *domain != nullptr;
         ++domain) {
        appendDomain(catalogue.get(), *domain, file, entries);
    }
    return entries;
}

}  // namespace korvalis
