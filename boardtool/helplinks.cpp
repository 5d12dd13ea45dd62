#include "helplinks.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <unordered_set>
#include <utility>

namespace help {
namespace {

constexpr std::string_view kScheme = "korvalis-link:";

struct Replacement {
    std::size_t offset;
    std::size_t length;
    std::string text;
};

// Every block the parser holds. The tree is freed from this set rather than
// by the parser, whose own release walks the tree recursively and overruns
// the stack on deeply nested pages; so is a parse that was stopped halfway.
struct ParserMemory {
    explicit ParserMemory(std::size_t budget) : budget(budget) {}
    ParserMemory(const ParserMemory&) = delete;
    ParserMemory& operator=(const ParserMemory&) = delete;

    ~ParserMemory() {
        for (void* block : blocks) std::free(block);
    }

    std::unordered_set<void*> blocks;
    // All bytes handed out, freed ones too: what the parse has cost so far.
    std::size_t handedOut = 0;
    std::size_t budget;
    std::jmp_buf overrun;
};

// Out of memory ends the program here: the parser cannot be unwound. Past
// the budget the parse is left by a jump: the parser is plain C, holds
// nothing but the blocks above, and is never looked at again.
void* allocate(void* memory, std::size_t size) noexcept {
    auto* parser = static_cast<ParserMemory*>(memory);
    if (size > parser->budget - parser->handedOut) std::longjmp(parser->overrun, 1);
    parser->handedOut += size;
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) std::abort();
    parser->blocks.insert(block);
    return block;
}

void deallocate(void* memory, void* block) noexcept {
    if (block == nullptr) return;
    static_cast<ParserMemory*>(memory)->blocks.erase(block);
    std::free(block);
}

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool within(const GumboStringPiece& piece, std::string_view source) {
    const auto begin = reinterpret_cast<std::uintptr_t>(source.data());
    const auto at = reinterpret_cast<std::uintptr_t>(piece.data);
    return at >= begin && at - begin <= source.size() && piece.length <= source.size() - (at - begin);
}

// Where an attribute's value stands in the source, from the first character
// after its equals sign; none when there is no value written there. The
// parser's own text of a value is not enough: for an unquoted value that
// begins with a character reference it leaves the reference out, and for an
// attribute without a value it gives the name.
std::optional<Replacement> valueInSource(const GumboAttribute& attribute, std::string_view source) {
    const GumboStringPiece& name = attribute.original_name;
    const GumboStringPiece& value = attribute.original_value;
    if (value.length == 0 || !within(name, source) || !within(value, source)) return std::nullopt;
    std::size_t at = static_cast<std::size_t>(name.data - source.data()) + name.length;
    while (at < source.size() && isHtmlSpace(source[at])) ++at;
    if (at == source.size() || source[at] != '=') return std::nullopt;
    ++at;
    while (at < source.size() && isHtmlSpace(source[at])) ++at;
    const std::size_t valueEnd = static_cast<std::size_t>(value.data - source.data()) + value.length;
    if (valueEnd <= at || static_cast<std::size_t>(value.data - source.data()) < at) return std::nullopt;
    return Replacement{at, valueEnd - at, {}};
}

// The parse of `html`, or null when it would take more than the budget.
// On its own, so that nothing of the caller lives between the jump's two ends.
const GumboOutput* parseWithin(ParserMemory& memory, const GumboOptions& options,
                               std::string_view html) {
    if (setjmp(memory.overrun) != 0) return nullptr;
    return gumbo_parse_with_options(&options, html.data(), html.size());
}

// The anchors in document order, with where their href value stands in the
// source, and the depth of the deepest element. The walk keeps its own
// stack, so nesting depth costs no call depth.
int collect(const GumboNode* root, std::string_view source, std::vector<Link>& links,
            std::vector<Replacement>& replacements) {
    // The parser copies an anchor that is still open where a new block
    // begins; a copy shares its source with the original and is the same link.
    std::unordered_set<std::size_t> seen;
    // <html> and the container right under it count no level.
    std::vector<std::pair<const GumboNode*, int>> pending{{root, -1}};
    int deepest = 0;
    while (!pending.empty()) {
        const auto [node, parentLevel] = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
        const int level = node == root || node->parent == root ? 0 : parentLevel + 1;
        deepest = std::max(deepest, level);
        const GumboElement& element = node->v.element;
        if (element.tag == GUMBO_TAG_A) {
            const GumboAttribute* href = gumbo_get_attribute(&element.attributes, "href");
            const GumboAttribute* target = gumbo_get_attribute(&element.attributes, "target");
            const auto written = href != nullptr ? valueInSource(*href, source) : std::nullopt;
            if (written && seen.insert(written->offset).second) {
                replacements.push_back(
                    {written->offset, written->length, "\"" + linkUrl(links.size()) + "\""});
                links.push_back({href->value, target != nullptr ? target->value : ""});
            }
        }
        // Last child first onto the stack, so the first comes off first.
        for (unsigned i = element.children.length; i > 0; --i) {
            pending.push_back({static_cast<const GumboNode*>(element.children.data[i - 1]), level});
        }
    }
    return deepest;
}

}  // namespace

std::string linkUrl(std::size_t n) { return std::string(kScheme) + std::to_string(n); }

std::optional<std::size_t> linkNumber(std::string_view url) {
    if (url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    url.remove_prefix(kScheme.size());
    std::size_t n = 0;
    auto [end, error] = std::from_chars(url.data(), url.data() + url.size(), n);
    if (error != std::errc() || end != url.data() + url.size()) return std::nullopt;
    return n;
}

bool isWebAddress(std::string_view address) {
    const std::size_t colon = address.find(':');
    // One letter before the colon is a drive, not a scheme.
    if (colon == std::string_view::npos || colon < 2) return false;
    if (!std::isalpha(static_cast<unsigned char>(address[0]))) return false;
    return std::all_of(address.begin() + 1, address.begin() + colon, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

PreparedPage preparePage(std::string_view html) {
    PreparedPage page;
    std::vector<Replacement> replacements;
    {
        ParserMemory memory(kParserBaseBytes + kParserBytesPerPageByte * html.size());
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = allocate;
        options.deallocator = deallocate;
        options.userdata = &memory;
        // The parse errors are of no use here, and recording them costs more
        // than the page itself on a badly formed one.
        options.max_errors = 0;
        const GumboOutput* output = parseWithin(memory, options, html);
        if (output == nullptr) {
            page.html = html;
            page.overrun = true;
            return page;
        }
        page.depth = collect(output->root, html, page.links, replacements);
    }

    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.offset < b.offset; });
    std::size_t done = 0;
    for (const Replacement& r : replacements) {
        if (r.offset < done) continue;  // overlapping spans cannot come from one source
        page.html.append(html.substr(done, r.offset - done));
        page.html.append(r.text);
        done = r.offset + r.length;
    }
    page.html.append(html.substr(done));
    return page;
}

}  // namespace help
