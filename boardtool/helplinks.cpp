#include "helplinks.h"

#include <gumbo.h>

#include <algorithm>
#include <charconv>

namespace help {
namespace {

constexpr std::string_view kScheme = "korvalis-link:";

struct Replacement {
    std::size_t offset;
    std::size_t length;
    std::string text;
};

// The anchors in document order, with where their href value stands in the
// source.
void collect(const GumboNode* node, std::string_view source, std::vector<Link>& links,
             std::vector<Replacement>& replacements) {
    if (node->type != GUMBO_NODE_ELEMENT) return;
    const GumboElement& element = node->v.element;
    if (element.tag == GUMBO_TAG_A) {
        const GumboAttribute* href = gumbo_get_attribute(&element.attributes, "href");
        const GumboAttribute* target = gumbo_get_attribute(&element.attributes, "target");
        // An attribute's original value points into the source; one the
        // parser made up (none here) would not.
        if (href != nullptr && href->original_value.data >= source.data() &&
            href->original_value.data + href->original_value.length <=
                source.data() + source.size()) {
            replacements.push_back(
                {static_cast<std::size_t>(href->original_value.data - source.data()),
                 href->original_value.length, "\"" + linkUrl(links.size()) + "\""});
            links.push_back({href->value, target != nullptr ? target->value : ""});
        }
    }
    for (unsigned i = 0; i < element.children.length; ++i) {
        collect(static_cast<const GumboNode*>(element.children.data[i]), source, links,
                replacements);
    }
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

PreparedPage preparePage(std::string_view html) {
    PreparedPage page;
    std::vector<Replacement> replacements;
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    collect(output->root, html, page.links, replacements);
    gumbo_destroy_output(&kGumboDefaultOptions, output);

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
