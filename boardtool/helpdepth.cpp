#include "helpdepth.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace help {
namespace {

using Names = std::initializer_list<std::string_view>;

bool isOneOf(std::string_view name, Names names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
template <std::size_t N>
bool isOneOf(std::string_view name, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isHeading(std::string_view name) {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

// A tag as written: its name in lower case and, for a start tag, its
// attributes as they stand in the source.
struct Tag {
    std::string name;
    std::string_view attributes;
    bool selfClosing = false;
};

// ---- The parser's reading: HTML5 tree construction, in so far as it
// decides how deep the tree grows. Where the rules are simplified here, the
// reading keeps an element open rather than closing it, so that it never
// comes out shallower than the parser's tree.

// Elements that stop the search of an end tag for its element.
constexpr std::string_view kSpecial[] = {
    "address",    "applet",   "area",   "article", "aside",     "base",     "basefont", "bgsound",
    "blockquote", "body",     "br",     "button",  "caption",   "center",   "col",      "colgroup",
    "dd",         "details",  "dir",    "div",     "dl",        "dt",       "embed",    "fieldset",
    "figcaption", "figure",   "footer", "form",    "frame",     "frameset", "h1",       "h2",
    "h3",         "h4",       "h5",     "h6",      "head",      "header",   "hgroup",   "hr",
    "html",       "iframe",   "img",    "input",   "keygen",    "li",       "link",     "listing",
    "main",       "marquee",  "menu",   "meta",    "nav",       "noembed",  "noframes", "noscript",
    "object",     "ol",       "p",      "param",   "plaintext", "pre",      "script",   "search",
    "section",    "select",   "source", "style",   "summary",   "table",    "tbody",    "td",
    "template",   "textarea", "tfoot",  "th",      "thead",     "title",    "tr",       "track",
    "ul",         "wbr",      "xmp"};
constexpr std::string_view kForeignSpecial[] = {
    "mi", "mo", "mn", "ms", "mtext", "annotation-xml", "foreignobject", "desc", "title"};
constexpr std::string_view kScopeBoundaries[] = {"applet", "caption", "html",   "table",   "td",
                                                 "th",     "marquee", "object", "template"};
constexpr std::string_view kVoid[] = {"area",  "base",  "basefont", "bgsound", "br",    "col",
                                      "embed", "frame", "img",      "image",   "input", "keygen",
                                      "link",  "meta",  "param",    "source",  "track", "wbr"};
constexpr std::string_view kClosesParagraph[] = {
    "address", "article", "aside",     "blockquote", "center", "details", "dialog",  "dir",
    "div",     "dl",      "fieldset",  "figcaption", "figure", "footer",  "header",  "hgroup",
    "main",    "menu",    "nav",       "ol",         "p",      "search",  "section", "summary",
    "ul",      "h1",      "h2",        "h3",         "h4",     "h5",      "h6",      "pre",
    "listing", "form",    "plaintext", "xmp"};
constexpr std::string_view kBlockEnds[] = {
    "address", "article", "aside",   "blockquote", "button",     "center", "details", "dialog",
    "dir",     "div",     "dl",      "fieldset",   "figcaption", "figure", "footer",  "form",
    "header",  "hgroup",  "listing", "main",       "menu",       "nav",    "ol",      "pre",
    "search",  "section", "summary", "ul",         "template"};
constexpr std::string_view kFormatting[] = {"a",    "b", "big",   "code",   "em",     "font", "i",
                                            "nobr", "s", "small", "strike", "strong", "tt",   "u"};
constexpr std::string_view kMarkers[] = {"td",      "th",     "caption", "applet",
                                         "marquee", "object", "template"};
constexpr std::string_view kTableParts[] = {"td",    "th",    "tr",      "tbody",
                                            "thead", "tfoot", "caption", "colgroup"};
constexpr std::string_view kBreakout[] = {
    "b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
    "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
    "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
    "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
    "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"};
// Elements inside which the parser takes everything up to the end tag as text.
constexpr std::string_view kParserRawText[] = {
    "script", "style", "xmp", "iframe", "noembed", "noframes", "noscript", "title", "textarea"};

class ParserReading {
public:
    explicit ParserReading(int limit) : limit_(limit) {}

    bool tooDeep() const { return tooDeep_; }
    // Inside SVG or MathML, where CDATA sections exist and "/>" closes.
    bool inForeignContent() const {
        return !stack_.empty() && stack_.back().foreign &&
               !isOneOf(stack_.back().name, kForeignSpecial);
    }
    bool spacesBeforeName() const { return false; }
    bool anyNameStartsATag() const { return false; }

    // Where a comment that begins after "<!--" at `at` ends.
    std::size_t commentEnd(std::string_view html, std::size_t at) const {
        if (html.substr(at, 1) == ">") return at + 1;
        if (html.substr(at, 2) == "->") return at + 2;
        for (std::size_t dashes = html.find("--", at); dashes != std::string_view::npos;
             dashes = html.find("--", dashes + 1)) {
            if (html.substr(dashes + 2, 1) == ">") return dashes + 3;
            if (html.substr(dashes + 2, 2) == "!>") return dashes + 4;
        }
        return html.size();
    }

    // Whether the content of the element just opened is text up to its end
    // tag (or, for plaintext, to the end of the page).
    bool rawText(std::string_view name) const {
        return !stack_.empty() && !stack_.back().foreign && stack_.back().name == name &&
               (isOneOf(name, kParserRawText) || name == "plaintext");
    }
    bool rawTextToTheEnd(std::string_view name) const { return name == "plaintext"; }

    void text() { reconstruct(); }

    void start(const Tag& tag) {
        ++tags_;
        if (inForeignContent()) {
            if (!isOneOf(tag.name, kBreakout) && !(tag.name == "font" && fontBreaksOut(tag))) {
                if (!tag.selfClosing) push(tag.name, true);
                return;
            }
            while (inForeignContent()) pop();
        }
        startHtml(tag);
    }

    void end(const std::string& name) {
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (!stack_[i].foreign) break;
            if (stack_[i].name == name) {
                popTo(i);
                return;
            }
        }
        endHtml(name);
    }

private:
    // What the searches of the stack ask of an element, worked out once.
    struct Element {
        std::string name;
        bool foreign = false;
        bool special = false;
        bool boundary = false;  // of the default scope
        bool marker = false;
        int formatting = -1;  // its entry among formattings_
    };
    struct Formatting {
        std::string_view name;
        std::string_view attributes;
        bool open = true;  // on the stack
    };
    static constexpr int kMarker = -1;
    static constexpr long kReopenedPerTag = 8;
    static constexpr long kReopenedPerLevel = 64;

    static bool fontBreaksOut(const Tag& tag) {
        std::string attributes(tag.attributes);
        std::transform(attributes.begin(), attributes.end(), attributes.begin(), lower);
        for (const char* name : {"color", "face", "size"}) {
            if (attributes.find(name) != std::string::npos) return true;
        }
        return false;
    }

    void startHtml(const Tag& tag) {
        const std::string& name = tag.name;
        if (isOneOf(name, {"html", "head", "body", "frameset", "frame"})) return;
        if (name == "li" || name == "dd" || name == "dt") {
            closeListItem(name == "li" ? Names{"li"} : Names{"dd", "dt"});
            closeParagraph();
            push(name);
        } else if (isOneOf(name, kClosesParagraph)) {
            closeParagraph();
            if (isHeading(name) && !stack_.empty() && isHeading(stack_.back().name)) pop();
            if (name == "xmp") reconstruct();
            push(name);
        } else if (name == "hr") {
            closeParagraph();
        } else if (isOneOf(name, kVoid)) {
            reconstruct();
        } else if (isOneOf(name, kTableParts)) {
            startTablePart(name);
        } else if (isOneOf(name, kFormatting)) {
            // A new link or nobr ends the one still open.
            if (name == "a" || name == "nobr") {
                for (std::size_t i = list_.size(); i-- > 0 && list_[i] != kMarker;) {
                    if (formattings_[static_cast<std::size_t>(list_[i])].name == name) {
                        endFormatting(name);
                        break;
                    }
                }
            }
            reconstruct();
            pushFormatting(tag);
        } else if (name == "math" || name == "svg") {
            reconstruct();
            if (!tag.selfClosing) push(name, true);
        } else {
            if (name == "button" && inScope("button", {})) popTo(*find("button"));
            if (name == "option" && top("option")) pop();
            if (name == "optgroup") {
                if (top("option")) pop();
                if (top("optgroup")) pop();
            }
            reconstruct();
            push(name);
        }
    }

    void startTablePart(const std::string& name) {
        const auto table = inTableScope("table");
        // Outside a table the parser drops these.
        if (!table) return;
        const auto above = [&](Names names) -> std::optional<std::size_t> {
            for (std::size_t i = stack_.size(); i-- > *table + 1;) {
                if (isOneOf(stack_[i].name, names)) return i;
            }
            return std::nullopt;
        };
        if (name == "td" || name == "th") {
            if (const auto cell = above({"td", "th"})) popTo(*cell);
            if (const auto row = above({"tr"})) {
                popAbove(*row);
            } else {
                if (const auto body = above({"tbody", "thead", "tfoot"})) {
                    popAbove(*body);
                } else {
                    popAbove(*table);
                    push("tbody");
                }
                push("tr");
            }
        } else if (name == "tr") {
            if (const auto row = above({"tr"})) popTo(*row);
            if (const auto body = above({"tbody", "thead", "tfoot"})) {
                popAbove(*body);
            } else {
                popAbove(*table);
                push("tbody");
            }
        } else {
            if (const auto body = above({"tbody", "thead", "tfoot"})) popTo(*body);
            popAbove(*table);
        }
        push(name);
    }

    void endHtml(const std::string& name) {
        if (isOneOf(name, {"html", "head", "body"})) return;
        if (name == "br") {
            reconstruct();
        } else if (name == "p") {
            if (inScope("p", {"button"})) popTo(*find("p"));
        } else if (name == "li") {
            if (inScope("li", {"ol", "ul"})) popTo(*find("li"));
        } else if (isHeading(name)) {
            for (std::size_t i = stack_.size(); i-- > 0;) {
                if (isHeading(stack_[i].name) && !stack_[i].foreign) {
                    popTo(i);
                    break;
                }
                if (isBoundary(stack_[i], {})) break;
            }
        } else if (name == "dd" || name == "dt" || isOneOf(name, kBlockEnds) ||
                   isOneOf(name, {"applet", "marquee", "object"})) {
            if (inScope(name, {})) popTo(*find(name));
        } else if (isOneOf(name, kTableParts) || name == "table") {
            if (const auto at = inTableScope(name)) popTo(*at);
        } else if (isOneOf(name, kFormatting)) {
            endFormatting(name);
        } else {
            endOther(name);
        }
    }

    // The end tag of an element that is no formatting element: it closes
    // the nearest element of its name unless a special element comes first.
    void endOther(const std::string& name) {
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (stack_[i].name == name && !stack_[i].foreign) {
                popTo(i);
                return;
            }
            if (isSpecial(stack_[i])) return;
        }
    }

    // The end of a formatting element. Where blocks opened inside it, the
    // parser moves them out and keeps them open; here only the element
    // itself leaves the stack, which keeps at least as much open.
    void endFormatting(std::string_view name) {
        std::size_t entry = list_.size();
        for (std::size_t i = list_.size(); i-- > 0 && list_[i] != kMarker;) {
            if (formattings_[static_cast<std::size_t>(list_[i])].name == name) {
                entry = i;
                break;
            }
        }
        if (entry == list_.size()) {
            endOther(std::string(name));
            return;
        }
        const int slot = list_[entry];
        if (!formattings_[static_cast<std::size_t>(slot)].open) {
            list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(entry));
            return;
        }
        std::size_t at = stack_.size();
        while (at > 0 && stack_[at - 1].formatting != slot) --at;
        if (at == 0) return;
        --at;
        for (std::size_t i = stack_.size(); i-- > at + 1;) {
            if (isBoundary(stack_[i], {})) return;
        }
        list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(entry));
        bool blockInside = false;
        for (std::size_t i = at + 1; i < stack_.size(); ++i)
            blockInside = blockInside || isSpecial(stack_[i]);
        if (!blockInside) {
            popTo(at);
            return;
        }
        formattings_[static_cast<std::size_t>(slot)].open = false;
        stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(at));
    }

    void closeParagraph() {
        if (inScope("p", {"button"})) popTo(*find("p"));
    }

    void closeListItem(Names names) {
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (isOneOf(stack_[i].name, names) && !stack_[i].foreign) {
                popTo(i);
                return;
            }
            if (isSpecial(stack_[i]) && !isOneOf(stack_[i].name, {"address", "div", "p"})) return;
        }
    }

    // Formatting elements closed by a block around them are opened again
    // before the next text or element, as the parser does.
    void reconstruct() {
        std::size_t from = list_.size();
        while (from > 0 && list_[from - 1] != kMarker &&
               !formattings_[static_cast<std::size_t>(list_[from - 1])].open) {
            --from;
        }
        for (std::size_t i = from; i < list_.size() && !tooDeep_; ++i) {
            Formatting& entry = formattings_[static_cast<std::size_t>(list_[i])];
            entry.open = true;
            push(std::string(entry.name), false, list_[i]);
            // Each reopening builds the element anew: a page can make the
            // parser build far more elements than it holds tags.
            if (++reopened_ > kReopenedPerTag * tags_ + kReopenedPerLevel * limit_) {
                tooDeep_ = true;
            }
        }
    }

    void pushFormatting(const Tag& tag) {
        // At most three equal entries since the last marker: the oldest goes.
        std::size_t equal = 0;
        std::size_t oldest = 0;
        for (std::size_t i = list_.size(); i-- > 0 && list_[i] != kMarker;) {
            const Formatting& entry = formattings_[static_cast<std::size_t>(list_[i])];
            if (entry.name == tag.name && entry.attributes == tag.attributes) {
                ++equal;
                oldest = i;
            }
        }
        if (equal >= 3) list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(oldest));
        const int slot = static_cast<int>(formattings_.size());
        formattings_.push_back({formattingName(tag.name), tag.attributes, true});
        list_.push_back(slot);
        push(tag.name, false, slot);
    }

    // The name as the table of formatting elements holds it, which lives
    // as long as the entries that point to it.
    static std::string_view formattingName(std::string_view name) {
        return *std::find(std::begin(kFormatting), std::end(kFormatting), name);
    }

    bool top(std::string_view name) const {
        return !stack_.empty() && stack_.back().name == name && !stack_.back().foreign;
    }

    std::optional<std::size_t> find(std::string_view name) const {
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (stack_[i].name == name && !stack_[i].foreign) return i;
        }
        return std::nullopt;
    }

    static bool isSpecial(const Element& element) { return element.special; }

    static bool isBoundary(const Element& element, Names extra) {
        return element.boundary || (!element.foreign && isOneOf(element.name, extra));
    }

    bool inScope(std::string_view name, Names extra) const {
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (stack_[i].name == name && !stack_[i].foreign) return true;
            if (isBoundary(stack_[i], extra)) return false;
        }
        return false;
    }

    std::optional<std::size_t> inTableScope(std::string_view name) const {
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (stack_[i].foreign) continue;
            if (stack_[i].name == name) return i;
            if (isOneOf(stack_[i].name, {"table", "template"})) return std::nullopt;
        }
        return std::nullopt;
    }

    void push(std::string name, bool foreign = false, int formatting = -1) {
        Element element{std::move(name), foreign};
        element.formatting = formatting;
        // A formatting element is none of the three.
        if (formatting < 0) {
            element.special =
                foreign ? isOneOf(element.name, kForeignSpecial) : isOneOf(element.name, kSpecial);
            element.boundary = foreign ? element.special : isOneOf(element.name, kScopeBoundaries);
            element.marker = !foreign && isOneOf(element.name, kMarkers);
        }
        if (element.marker) list_.push_back(kMarker);
        stack_.push_back(std::move(element));
        if (static_cast<int>(stack_.size()) > limit_) tooDeep_ = true;
    }

    void pop() {
        const Element& element = stack_.back();
        if (element.formatting >= 0)
            formattings_[static_cast<std::size_t>(element.formatting)].open = false;
        if (element.marker) {
            while (!list_.empty()) {
                const int entry = list_.back();
                list_.pop_back();
                if (entry == kMarker) break;
            }
        }
        stack_.pop_back();
    }

    // Pops the element at `at` and everything above it.
    void popTo(std::size_t at) {
        while (stack_.size() > at) pop();
    }
    void popAbove(std::size_t at) { popTo(at + 1); }

    int limit_;
    bool tooDeep_ = false;
    long tags_ = 0;
    long reopened_ = 0;
    std::vector<Element> stack_;
    std::vector<int> list_;  // the active formatting elements: slots and markers
    std::vector<Formatting> formattings_;
};

// ---- The view's reading: the rich-text view's own HTML reader, which
// follows no HTML5 rules. Only a few elements close what is open: a new
// paragraph closes the one open around its inline elements, a list item
// the one it directly follows, table and definition-list parts go to the
// table or list they belong to; an end tag closes the nearest element of
// its name, whatever lies between.
constexpr std::string_view kViewInline[] = {
    "a",      "abbr",   "acronym", "b",    "big", "cite", "code", "dfn",   "em",
    "font",   "i",      "kbd",     "nobr", "q",   "s",    "samp", "small", "span",
    "strike", "strong", "sub",     "sup",  "tt",  "u",    "var"};

class ViewReading {
public:
    explicit ViewReading(int limit) : limit_(limit) {}

    bool tooDeep() const { return tooDeep_; }
    bool inForeignContent() const { return false; }
    bool spacesBeforeName() const { return true; }
    bool anyNameStartsATag() const { return true; }

    std::size_t commentEnd(std::string_view html, std::size_t at) const {
        const std::size_t end = html.find("-->", at);
        return end == std::string_view::npos ? html.size() : end + 3;
    }

    bool rawText(std::string_view name) const { return name == "style"; }
    bool rawTextToTheEnd(std::string_view) const { return false; }

    void text() {}

    void start(const Tag& tag) {
        const std::string& name = tag.name;
        if (isOneOf(name, {"br", "hr", "img", "meta"}) || tag.selfClosing) return;
        if (name == "p") {
            std::size_t i = stack_.size();
            while (i > 0 && stack_[i - 1].isInline) --i;
            if (i > 0 && stack_[i - 1].name == "p") stack_.resize(i - 1);
        } else if (name == "li") {
            if (!stack_.empty() && stack_.back().name == "li") stack_.pop_back();
        } else if (name == "td" || name == "th") {
            if (const auto row = find({"tr"})) {
                stack_.resize(*row + 1);
            } else {
                push("table");
                push("tr");
            }
        } else if (name == "tr") {
            if (find({"table"})) {
                stack_.resize(*find({"table", "thead", "tbody", "tfoot"}) + 1);
            } else {
                push("table");
            }
        } else if (isOneOf(name, {"thead", "tbody", "tfoot", "caption"})) {
            closeUpTo({"table"});
        } else if (name == "dd") {
            closeUpTo({"dt", "dl"});
        } else if (name == "dt") {
            closeUpTo({"dl"});
        }
        push(name);
    }

    void end(const std::string& name) {
        if (const auto at = find({name})) stack_.resize(*at);
    }

private:
    struct Element {
        std::string name;
        bool isInline = false;
    };

    std::optional<std::size_t> find(Names names) const {
        for (std::size_t i = stack_.size(); i-- > 0;) {
            if (isOneOf(stack_[i].name, names)) return i;
        }
        return std::nullopt;
    }

    // The element goes into the nearest of `parents`, or to the top level.
    void closeUpTo(Names parents) {
        const auto at = find(parents);
        stack_.resize(at ? *at + 1 : 0);
    }

    void push(std::string name) {
        const bool isInline = isOneOf(name, kViewInline);
        stack_.push_back({std::move(name), isInline});
        if (static_cast<int>(stack_.size()) > limit_) tooDeep_ = true;
    }

    int limit_;
    bool tooDeep_ = false;
    std::vector<Element> stack_;
};

// ---- Reading the markup

std::size_t skipSpaces(std::string_view html, std::size_t at) {
    while (at < html.size() && isSpace(html[at])) ++at;
    return at;
}

// Past the next '>', or the end.
std::size_t pastClose(std::string_view html, std::size_t at) {
    const std::size_t end = html.find('>', at);
    return end == std::string_view::npos ? html.size() : end + 1;
}

// Where the text of a raw-text element ends: at its end tag, in any case.
std::size_t rawTextEnd(std::string_view html, std::size_t at, std::string_view name) {
    for (std::size_t lt = html.find("</", at); lt != std::string_view::npos;
         lt = html.find("</", lt + 1)) {
        const std::size_t nameAt = lt + 2;
        if (html.size() - nameAt < name.size()) break;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = lower(html[nameAt + i]) == name[i];
        const std::size_t after = nameAt + name.size();
        if (same && (after == html.size() || isSpace(html[after]) || html[after] == '/' ||
                     html[after] == '>')) {
            return lt;
        }
    }
    return html.size();
}

// Reads a tag's name and attributes from `at`, just after "<" or "</", to
// past its '>'. False when the page ends inside the tag, which drops it.
bool readTag(std::string_view html, std::size_t& at, Tag& tag) {
    const std::size_t nameAt = at;
    while (at < html.size() && !isSpace(html[at]) && html[at] != '/' && html[at] != '>') ++at;
    tag.name.resize(at - nameAt);
    std::transform(html.begin() + static_cast<std::ptrdiff_t>(nameAt),
                   html.begin() + static_cast<std::ptrdiff_t>(at), tag.name.begin(), lower);
    const std::size_t attributesAt = at;
    tag.selfClosing = false;
    for (;;) {
        at = skipSpaces(html, at);
        if (at >= html.size()) return false;
        if (html[at] == '>') break;
        if (html[at] == '/') {
            if (++at < html.size() && html[at] == '>') {
                tag.selfClosing = true;
                break;
            }
            continue;
        }
        // A name, even one that begins with '=', then perhaps a value; a
        // quoted value may hold '<' and '>'.
        ++at;
        while (at < html.size() && !isSpace(html[at]) && html[at] != '/' && html[at] != '>' &&
               html[at] != '=') {
            ++at;
        }
        at = skipSpaces(html, at);
        if (at < html.size() && html[at] == '=') {
            at = skipSpaces(html, at + 1);
            if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
                const std::size_t close = html.find(html[at], at + 1);
                if (close == std::string_view::npos) return false;
                at = close + 1;
            } else {
                while (at < html.size() && !isSpace(html[at]) && html[at] != '>') ++at;
            }
        }
    }
    tag.attributes = html.substr(attributesAt, at - attributesAt);
    ++at;
    return true;
}

template <typename Reading>
bool readsDeeperThan(std::string_view html, int limit) {
    Reading reading(limit);
    Tag tag;
    std::size_t at = 0;
    while (at < html.size() && !reading.tooDeep()) {
        const std::size_t lt = html.find('<', at);
        if (lt == std::string_view::npos) {
            reading.text();
            break;
        }
        if (lt > at) reading.text();
        at = lt + 1;
        if (html.substr(at, 3) == "!--") {
            at = reading.commentEnd(html, at + 3);
            continue;
        }
        if (html.substr(at, 8) == "![CDATA[" && reading.inForeignContent()) {
            const std::size_t end = html.find("]]>", at);
            at = end == std::string_view::npos ? html.size() : end + 3;
            reading.text();
            continue;
        }
        if (html.substr(at, 1) == "!" || html.substr(at, 1) == "?") {
            at = pastClose(html, at);
            continue;
        }
        const std::size_t nameAt = reading.spacesBeforeName() ? skipSpaces(html, at) : at;
        if (nameAt >= html.size()) break;
        if (html[nameAt] == '/') {
            const std::size_t endAt = nameAt + 1;
            if (endAt < html.size() && html[endAt] == '>') {
                at = endAt + 1;
            } else if (endAt < html.size() && isLetter(html[endAt])) {
                at = endAt;
                if (!readTag(html, at, tag)) break;
                reading.end(tag.name);
            } else {
                at = pastClose(html, endAt);
            }
            continue;
        }
        const bool startsTag = reading.anyNameStartsATag()
                                   ? html[nameAt] != '>' && html[nameAt] != '<'
                                   : isLetter(html[nameAt]);
        if (!startsTag) {
            reading.text();
            continue;
        }
        at = nameAt;
        if (!readTag(html, at, tag)) break;
        reading.start(tag);
        if (reading.rawText(tag.name)) {
            at = reading.rawTextToTheEnd(tag.name) ? html.size() : rawTextEnd(html, at, tag.name);
        }
    }
    return reading.tooDeep();
}

}  // namespace

bool nestsDeeperThan(std::string_view html, int limit) {
    return readsDeeperThan<ParserReading>(html, limit) || readsDeeperThan<ViewReading>(html, limit);
}

}  // namespace help
