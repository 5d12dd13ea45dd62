#include "helpdepth.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace help {
namespace {

// ---- The view's elements: those it knows by name, and how it displays
// them. Any other name is an element of its own that it shows inline.

enum class Id {
    Unknown, Body, Br, Caption, Dd, Dl, Dt, Head, Hr, Img, Li, List, Meta, P,
    Style, Table, Tbody, Td, Tfoot, Th, Thead, Tr, Other,
};
enum class Display { Block, Inline, Table, None };

struct Known {
    const char* name;
    Id id;
    Display display;
};

// The view's own list; "qt" is its other name for body.
constexpr Known kKnown[] = {
    {"a", Id::Other, Display::Inline},          {"address", Id::Other, Display::Inline},
    {"b", Id::Other, Display::Inline},          {"big", Id::Other, Display::Inline},
    {"blockquote", Id::Other, Display::Block},  {"body", Id::Body, Display::Block},
    {"br", Id::Br, Display::Inline},            {"caption", Id::Caption, Display::Block},
    {"center", Id::Other, Display::Block},      {"cite", Id::Other, Display::Inline},
    {"code", Id::Other, Display::Inline},       {"dd", Id::Dd, Display::Block},
    {"dfn", Id::Other, Display::Inline},        {"div", Id::Other, Display::Block},
    {"dl", Id::Dl, Display::Block},             {"dt", Id::Dt, Display::Block},
    {"em", Id::Other, Display::Inline},         {"font", Id::Other, Display::Inline},
    {"h1", Id::Other, Display::Block},          {"h2", Id::Other, Display::Block},
    {"h3", Id::Other, Display::Block},          {"h4", Id::Other, Display::Block},
    {"h5", Id::Other, Display::Block},          {"h6", Id::Other, Display::Block},
    {"head", Id::Head, Display::None},          {"hr", Id::Hr, Display::Block},
    {"html", Id::Other, Display::Inline},       {"i", Id::Other, Display::Inline},
    {"img", Id::Img, Display::Inline},          {"kbd", Id::Other, Display::Inline},
    {"li", Id::Li, Display::Block},             {"link", Id::Other, Display::None},
    {"meta", Id::Meta, Display::None},          {"nobr", Id::Other, Display::Inline},
    {"ol", Id::List, Display::Block},          {"p", Id::P, Display::Block},
    {"pre", Id::Other, Display::Block},         {"qt", Id::Body, Display::Block},
    {"s", Id::Other, Display::Inline},          {"samp", Id::Other, Display::Inline},
    {"script", Id::Other, Display::None},       {"small", Id::Other, Display::Inline},
    {"span", Id::Other, Display::Inline},       {"strong", Id::Other, Display::Inline},
    {"style", Id::Style, Display::None},        {"sub", Id::Other, Display::Inline},
    {"sup", Id::Other, Display::Inline},        {"table", Id::Table, Display::Table},
    {"tbody", Id::Tbody, Display::Table},       {"td", Id::Td, Display::Block},
    {"tfoot", Id::Tfoot, Display::Table},       {"th", Id::Th, Display::Block},
    {"thead", Id::Thead, Display::Table},       {"title", Id::Other, Display::None},
    {"tr", Id::Tr, Display::Table},             {"tt", Id::Other, Display::Inline},
    {"u", Id::Other, Display::Inline},          {"ul", Id::List, Display::Block},
    {"var", Id::Other, Display::Inline},
};

// An element as the view keeps it: its tag as written, in lower case,
// closes it.
struct Element {
    QString tag;
    Id id = Id::Unknown;
    Display display = Display::Inline;
    // Tables from the outermost to this element, itself included.
    int tables = 0;
};

Element named(QString tag) {
    Element element;
    element.id = Id::Unknown;
    for (const Known& known : kKnown) {
        if (tag == QLatin1String(known.name)) {
            element.id = known.id;
            element.display = known.display;
            break;
        }
    }
    element.tag = std::move(tag);
    return element;
}

// Where an element may stand: table parts only in their table or row,
// definition parts only in a definition list.
bool allowedIn(Id id, Id parent) {
    switch (id) {
        case Id::Dd:
        case Id::Dt: return parent == Id::Dl;
        case Id::Tr:
            return parent == Id::Table || parent == Id::Thead || parent == Id::Tbody ||
                   parent == Id::Tfoot;
        case Id::Th:
        case Id::Td: return parent == Id::Tr;
        case Id::Thead:
        case Id::Tbody:
        case Id::Tfoot:
        case Id::Caption: return parent == Id::Table;
        case Id::Body: return parent != Id::Head;
        default: return true;
    }
}

bool mayHaveChildren(Id id) {
    return id != Id::Img && id != Id::Hr && id != Id::Br && id != Id::Meta;
}

// The references that the view turns into characters of ASCII: those of
// letters, digits and the like come out as written. Any other named one
// may be a character of the view's own list, which is not known here.
QString asciiReference(QStringView name) {
    static constexpr std::pair<const char*, char> kNamed[] = {
        {"AMP", '&'}, {"amp", '&'}, {"GT", '>'}, {"gt", '>'}, {"LT", '<'}, {"lt", '<'},
        {"QUOT", '"'}, {"quot", '"'}, {"apos", '\''}, {"percnt", '%'}};
    for (const auto& [written, character] : kNamed) {
        if (name == QLatin1String(written)) return QString(QLatin1Char(character));
    }
    return {};
}

// Characters 0x80 to 0x9F of a numeric reference, read as Windows-1252.
constexpr std::array<char16_t, 32> kWindows1252 = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Multiplies without passing what an int64 holds, so that a measure that
// is far too large stays far too large.
std::int64_t times(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t kMost = INT64_MAX / 4;
    if (a == 0 || b == 0) return 0;
    return a > kMost / b ? kMost : a * b;
}

// ---- The reading. Names, words and attributes are read as the view reads
// them, character for character, and each element goes where the view's
// rules put it. The view keeps a tree, but every one of its rules looks only
// at the elements that enclose the place where the page goes on, so the
// chain of those is all that is kept here.
class ViewReader {
public:
    ViewReader(const QString& text, const ViewLimits& limits) : txt_(text), limits_(limits) {
        chain_.push_back(Element{});  // the document, no element
    }

    ViewReading read() {
        noWrap_ = txt_.contains(QLatin1String("nowrap"), Qt::CaseInsensitive);
        while (pos_ < txt_.size() && result_.refusal == Refusal::None) {
            const qsizetype from = pos_;
            const std::int64_t weight = weightOf(chain_.back().tables);
            const QChar c = txt_.at(pos_++);
            if (c == QLatin1Char('<')) {
                parseTag();
            } else {
                text(c);
            }
            add(result_.characters, times(pos_ - from, weight), limits_.characters, Refusal::TooLarge);
        }
        return result_;
    }

private:
    bool hasPrefix(char c, qsizetype ahead = 0) const {
        return pos_ + ahead < txt_.size() && txt_.at(pos_ + ahead) == QLatin1Char(c);
    }

    void eatSpace() {
        while (pos_ < txt_.size() && txt_.at(pos_).isSpace() &&
               txt_.at(pos_) != QChar(QChar::ParagraphSeparator)) {
            ++pos_;
        }
    }

    // After "<".
    void parseTag() {
        eatSpace();
        if (hasPrefix('!')) {
            parseExclamationTag();
            // The view drops the spaces after a comment (but in preformatted
            // text, which it does not break anyway).
            eatSpace();
            return;
        }
        if (hasPrefix('/')) {
            parseCloseTag();
            return;
        }
        Element element = named(readName().toLower());
        QStringList attributes;
        if (pos_ < txt_.size() && txt_.at(pos_).isSpace()) attributes = parseAttributes();
        const std::size_t parent = place(element);
        // The rest of the tag up to its '>'; a slash anywhere in it makes
        // an element without content.
        bool closed = false;
        while (pos_ < txt_.size() && txt_.at(pos_) != QLatin1Char('>')) {
            if (txt_.at(pos_) == QLatin1Char('/')) closed = true;
            ++pos_;
        }
        ++pos_;
        const Element& around = chain_[parent];
        const std::int64_t weight = weightOf(around.tables);
        std::int64_t columns = 1;
        if (element.id == Id::Td || element.id == Id::Th) columns = spannedColumns(attributes);
        add(result_.elements, times(weight, columns), limits_.elements, Refusal::TooManyElements);
        if (element.id == Id::Img) add(result_.images, weight, limits_.images, Refusal::TooManyImages);
        if (element.tag == QLatin1String("nobr")) noWrap_ = true;
        // The view looks up the style of each element at every element
        // around it, against every rule of the page's style sheets, and a
        // rule may look along all elements around that one.
        const auto enclosingElements = static_cast<std::int64_t>(parent);
        add(result_.styling, times(styleRules_, times(enclosingElements, enclosingElements + 1)),
            limits_.styling, Refusal::CostlyStyles);
        for (qsizetype i = 0; i + 1 < attributes.size(); i += 2) {
            if (attributes[i] == QLatin1String("style") && attributes[i + 1].contains(QLatin1Char('\\')))
                noWrap_ = true;
        }
        if (around.display != Display::None) {
            if (element.id == Id::Br) {
                // The line separator counts with the line it ends.
                growRun();
                newLine();
            } else if (startsABlock(element)) {
                newLine();
            } else if (element.id == Id::Img || element.id == Id::Table) {
                // An image stands in the line like a character, and so may
                // what the view makes of a table.
                last_ = QChar(QChar::ObjectReplacementCharacter);
                spaceBefore_ = false;
                growRun();
            }
        }
        // A tag without a name makes a node that holds text, no element.
        if (element.tag.isEmpty() || closed || !mayHaveChildren(element.id)) return;
        if (around.display == Display::None) element.display = Display::None;
        element.tables = around.tables + (element.id == Id::Table ? 1 : 0);
        push(std::move(element));
    }

    // Where an element goes: the index in the chain of the element it goes
    // into. The chain is cut back to that one, with the table and row the
    // view makes for a cell or row outside any added on top.
    std::size_t place(const Element& element) {
        const std::size_t top = chain_.size() - 1;
        std::size_t at = top;
        if (element.id == Id::Td && !enclosing(Id::Tr, at)) {
            push(implied("table", Id::Table));
            push(implied("tr", Id::Tr));
            at = chain_.size() - 1;
        }
        if (element.id == Id::Tr && !enclosing(Id::Table, at)) {
            push(implied("table", Id::Table));
            at = chain_.size() - 1;
        }
        // A paragraph ends the one it stands in, when only inline elements
        // lie between them.
        if (element.id == Id::P) {
            std::size_t block = at;
            while (block > 0 && chain_[block].display != Display::Block) --block;
            at = block > 0 && chain_[block].id == Id::P ? block : top;
        }
        if ((element.id == Id::P || element.id == Id::Li) && chain_[at].id == element.id) --at;
        while (at > 0 && !allowedIn(element.id, chain_[at].id)) --at;
        chain_.resize(at + 1);
        return at;
    }

    // A table that stands in another outside its cells: the view puts it
    // into the last cell it filled, wherever that was, and each such table
    // after it into the one before, so that tables side by side nest.
    bool strayTable() const {
        for (std::size_t i = chain_.size(); i-- > 1;) {
            switch (chain_[i].id) {
                case Id::Td:
                case Id::Th: return false;
                case Id::Table:
                case Id::Tr:
                case Id::Thead:
                case Id::Tbody:
                case Id::Tfoot:
                case Id::Caption: return true;
                default: break;
            }
        }
        return false;
    }

    bool enclosing(Id id, std::size_t from) const {
        for (std::size_t i = from; i > 0; --i) {
            if (chain_[i].id == id) return true;
        }
        return false;
    }

    // The table or row the view adds takes the display of an unnamed node.
    Element implied(const char* tag, Id id) {
        Element element;
        element.tag = QLatin1String(tag);
        element.id = id;
        element.display = Display::Inline;
        const Element& around = chain_.back();
        element.tables = around.tables + (id == Id::Table ? 1 : 0);
        add(result_.elements, weightOf(around.tables), limits_.elements, Refusal::TooManyElements);
        return element;
    }

    void push(Element element) {
        if (element.id == Id::Table && strayTable()) refuse(Refusal::StrayTable);
        result_.tableNesting = std::max(result_.tableNesting, element.tables);
        if (element.tables > limits_.tableNesting) refuse(Refusal::TablesTooDeep);
        chain_.push_back(std::move(element));
        const int depth = static_cast<int>(chain_.size()) - 1;
        result_.depth = std::max(result_.depth, depth);
        if (depth > limits_.depth) refuse(Refusal::TooDeep);
    }

    // ---- Where lines may break. Where a word is longer than a line, the
    // view looks along the rest of the word for each line it makes of it:
    // the work grows with the square of the word's length, however narrow
    // the lines. Counted here is the square of each stretch of text that
    // may hold no break, too long rather than too short: a stretch breaks
    // only at spaces between a letter, digit or plain punctuation and a
    // letter, and at the start of a block or line; references and
    // images are part of it. Where the page may turn spaces into ones that
    // do not break (white-space: nowrap, <nobr>, style sheets it cannot
    // read here), only blocks and lines end a stretch.
    void text(QChar c) {
        if (chain_.back().display == Display::None) {
            if (enclosing(Id::Style, chain_.size() - 1)) {
                // Escapes may spell anything; every selector is a rule.
                if (c == QLatin1Char('\\')) noWrap_ = true;
                if (c == QLatin1Char('{') || c == QLatin1Char(',')) ++styleRules_;
            }
            return;
        }
        const bool space = c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
                           c == QLatin1Char('\r') || c == QLatin1Char('\f');
        if (space) {
            spaceBefore_ = true;
        } else {
            if (spaceBefore_ && !noWrap_ && breaksBetween(last_, c)) run_ = 0;
            spaceBefore_ = false;
            last_ = c;
        }
        growRun();
    }

    // A block element begins a new line, except the body, which the view
    // merges into the block it is in, and a list, whose own text goes on in
    // the line before it. Where the text after the end of a block goes, and
    // whether a table makes one at all, depends on what follows; both are
    // taken to go on in the same line.
    static bool startsABlock(const Element& element) {
        return element.display == Display::Block && element.id != Id::Body && element.id != Id::List;
    }

    static bool breaksBetween(QChar before, QChar after) {
        const bool letter = after.unicode() < 0x80 && after.isLetter();
        if (!letter || before.unicode() == 0 || before.unicode() >= 0x80) return false;
        return !QStringView(u"([{\"'").contains(before);
    }

    void growRun() {
        const std::int64_t weight = weightOf(chain_.back().tables);
        add(result_.breaking, times(weight, 2 * run_ + 1), limits_.breaking, Refusal::LongWords);
        ++run_;
    }

    void newLine() {
        run_ = 0;
        spaceBefore_ = false;
        last_ = QChar();
    }

    // A close tag closes the nearest enclosing element of its name and all
    // inside it; one that none encloses is passed over.
    void parseCloseTag() {
        ++pos_;
        const QString tag = readName().toLower().trimmed();
        while (pos_ < txt_.size()) {
            if (txt_.at(pos_++) == QLatin1Char('>')) break;
        }
        if (tag.isEmpty()) return;
        for (std::size_t i = chain_.size(); i-- > 1;) {
            if (chain_[i].tag == tag) {
                chain_.resize(i);
                return;
            }
        }
    }

    // Comments end at the first "-->", declarations at the first '>'.
    void parseExclamationTag() {
        ++pos_;
        if (hasPrefix('-') && hasPrefix('-', 1)) {
            pos_ += 2;
            const qsizetype end = txt_.indexOf(QLatin1String("-->"), pos_);
            pos_ = end >= 0 ? end + 3 : txt_.size();
            return;
        }
        while (pos_ < txt_.size()) {
            if (txt_.at(pos_++) == QLatin1Char('>')) break;
        }
    }

    // A tag's name. One that holds a reference the view may resolve in a
    // way not known here cannot be followed: the page is refused.
    QString readName() {
        unresolved_ = false;
        QString name = parseWord();
        if (unresolved_) refuse(Refusal::UnclearNames);
        return name;
    }

    // A word: quoted, or up to a space, '<', '=', '>' or "/>".
    QString parseWord() {
        QString word;
        if (hasPrefix('"')) {
            ++pos_;
            while (pos_ < txt_.size()) {
                const QChar c = txt_.at(pos_++);
                if (c == QLatin1Char('"')) break;
                if (c == QLatin1Char('&')) {
                    word += parseEntity();
                } else {
                    word += c;
                }
            }
        } else if (hasPrefix('\'')) {
            ++pos_;
            while (pos_ < txt_.size()) {
                const QChar c = txt_.at(pos_++);
                // A quote behind a backslash belongs to the word.
                if (c == QLatin1Char('\'') && txt_.at(pos_ - 2) != QLatin1Char('\\')) break;
                word += c;
            }
        } else {
            while (pos_ < txt_.size()) {
                const QChar c = txt_.at(pos_++);
                if (c == QLatin1Char('>') || (c == QLatin1Char('/') && hasPrefix('>')) ||
                    c == QLatin1Char('<') || c == QLatin1Char('=') || c.isSpace()) {
                    --pos_;
                    break;
                }
                if (c == QLatin1Char('&')) {
                    word += parseEntity();
                } else {
                    word += c;
                }
            }
        }
        return word;
    }

    // After "&": the character a reference stands for, or "&" itself with
    // the reading back where it was.
    QString parseEntity() {
        const qsizetype recover = pos_;
        qsizetype length = 0;
        bool failed = false;
        while (pos_ < txt_.size()) {
            const QChar c = txt_.at(pos_++);
            if (c.isSpace() || pos_ - recover > 9) {
                failed = true;
                break;
            }
            if (c == QLatin1Char(';')) break;
            ++length;
        }
        if (!failed && length > 0) {
            const QString resolved = resolve(QStringView(txt_).mid(recover, length));
            if (!resolved.isNull()) return resolved;
        }
        pos_ = recover;
        return QStringLiteral("&");
    }

    QString resolve(QStringView entity) {
        if (QString ascii = asciiReference(entity); !ascii.isNull()) return ascii;
        if (entity.size() > 1 && entity.at(0) == QLatin1Char('#')) {
            QStringView digits = entity.mid(1);
            int base = 10;
            if (digits.at(0).toLower() == QLatin1Char('x')) {
                digits = digits.mid(1);
                base = 16;
            }
            bool ok = false;
            uint code = digits.toUInt(&ok, base);
            if (!ok) return {};
            if (code >= 0x80 && code < 0x80 + kWindows1252.size()) code = kWindows1252[code - 0x80];
            return QStringView{QChar::fromUcs4(code)}.toString();
        }
        // The view's list holds names of letters and digits only.
        const bool name = std::all_of(entity.begin(), entity.end(), [](QChar c) {
            return c.unicode() < 0x80 && c.isLetterOrNumber();
        });
        if (name) unresolved_ = true;
        return {};
    }

    // Names in lower case and values, in pairs.
    QStringList parseAttributes() {
        QStringList attributes;
        while (pos_ < txt_.size()) {
            eatSpace();
            if (hasPrefix('>') || hasPrefix('/')) break;
            QString key = parseWord().toLower();
            QString value = QStringLiteral("1");
            if (key.isEmpty()) break;
            eatSpace();
            if (hasPrefix('=')) {
                ++pos_;
                eatSpace();
                value = parseWord();
            }
            if (value.isEmpty()) continue;
            attributes << key << value;
        }
        return attributes;
    }

    // The columns a cell spans, as the view bounds them. The first digits
    // of any value count, which is never less than the view reads.
    static std::int64_t spannedColumns(const QStringList& attributes) {
        constexpr std::int64_t kMostColumns = 20480;
        std::int64_t columns = 1;
        for (qsizetype i = 0; i + 1 < attributes.size(); i += 2) {
            if (attributes[i] != QLatin1String("colspan")) continue;
            const QString& value = attributes[i + 1];
            std::int64_t n = 0;
            qsizetype at = 0;
            while (at < value.size() && !value[at].isDigit()) ++at;
            for (; at < value.size() && value[at].isDigit() && n <= kMostColumns; ++at) {
                n = n * 10 + value[at].digitValue();
            }
            columns = std::max(columns, std::min(n, kMostColumns));
        }
        return columns;
    }

    std::int64_t weightOf(int tables) {
        while (weights_.size() <= static_cast<std::size_t>(tables)) {
            weights_.push_back(weights_.empty() ? 1 : times(weights_.back(), kTableLayoutFactor));
        }
        return weights_[static_cast<std::size_t>(tables)];
    }

    void add(std::int64_t& measure, std::int64_t amount, std::int64_t limit, Refusal refusal) {
        measure = std::min(measure + amount, INT64_MAX / 2);
        if (measure > limit) refuse(refusal);
    }

    void refuse(Refusal refusal) {
        if (result_.refusal == Refusal::None) result_.refusal = refusal;
    }

    const QString& txt_;
    const ViewLimits& limits_;
    qsizetype pos_ = 0;
    std::vector<Element> chain_;
    std::vector<std::int64_t> weights_;
    ViewReading result_;
    bool unresolved_ = false;
    // The rules of the page's style sheets so far.
    std::int64_t styleRules_ = 0;
    // The stretch of text that may hold no break, so far.
    std::int64_t run_ = 0;
    QChar last_;
    bool spaceBefore_ = false;
    bool noWrap_ = false;
};

}  // namespace

ViewReading readAsTheView(std::string_view html, const ViewLimits& limits) {
    QString text = QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size()));
    // The view reads only the part between these two comments of a page
    // that holds them, as pasted from elsewhere.
    const qsizetype start = text.indexOf(QLatin1String("<!--StartFragment-->"));
    if (start >= 0) {
        const QLatin1String richTextHeader("<meta name=\"qrichtext\" content=\"1\" />");
        const bool header = text.contains(richTextHeader);
        const qsizetype end = text.indexOf(QLatin1String("<!--EndFragment-->"));
        text = start < end ? text.mid(start, end - start) : text.mid(start);
        if (header) text.prepend(richTextHeader);
    }
    return ViewReader(text, limits).read();
}

Refusal refusalOf(const PreparedPage& page) {
    if (page.overrun) return Refusal::TooCostlyToParse;
    if (page.depth > kMaxNesting) return Refusal::TooDeep;
    return readAsTheView(page.html).refusal;
}

}  // namespace help
