// The help page: which document it shows, its links and its images.
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "guitest.h"
#include "helpdepth.h"
#include "helplinks.h"
#include "helpnesting.h"
#include "helppagecases.h"
#include "messages.h"
#include "platform/programdir.h"
#include "toolhelp.h"

namespace {

using helpcases::repeated;

// A 1x1 PNG.
const std::string kPixel(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\r"
    "IDATx\x9c\x63\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae\x42`\x82",
    70);

class HelpPage : public ::testing::Test {
protected:
    void SetUp() override {
        guitest::app();
        korvalis::SetProgramDir(folder.qpath());
        page = std::make_unique<TfToolHelp>();
        help().openBrowser = [this](const std::string& site) {
            browsed.push_back(site);
            return true;
        };
    }
    void TearDown() override {
        page.reset();
        korvalis::SetProgramDir(QString());
        korvalis::Messages::resetAll();
    }

    QString shown() { return help().HelpViewer->toPlainText(); }

    // Clicks the n-th link of the shown document as the view reports it.
    void click(int n) {
        int seen = 0;
        QTextDocument* doc = help().HelpViewer->document();
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isAnchor() && seen++ == n) {
                    emit help().HelpViewer->anchorClicked(QUrl(format.anchorHref()));
                    return;
                }
            }
        }
        FAIL() << "no link " << n;
    }

    QString helpDir() const { return folder.qpath() + "/help/"; }

    guitest::TempDir folder;
    std::unique_ptr<TfToolHelp> page;
    TfToolHelp& help() { return *page; }
    std::vector<std::string> browsed;
};

TEST_F(HelpPage, MissingPageShowsTheNoHelpDocumentAndKeepsOldPath) {
    folder.write("help/start.html", "<p>Start</p>");
    help().OpenHelp("start");
    EXPECT_EQ(shown(), "Start");
    help().OpenHelp("");
    EXPECT_EQ(shown(), "No Help avalible");
    EXPECT_EQ(help().oldPath(), helpDir());
}

TEST_F(HelpPage, APageNestedTooDeepShowsTheNoHelpDocumentAndKeepsOldPath) {
    folder.write("help/start.html", "<p>Start</p>");
    folder.write("help/sub/deep.html", repeated("<html><body>", "<div>", 20000, "tief"));
    help().OpenHelp("start");
    help().OpenHelp("sub/deep");
    EXPECT_EQ(shown(), "No Help avalible");
    EXPECT_EQ(help().oldPath(), helpDir()) << "nothing of the deep page was shown";
}

TEST_F(HelpPage, LongButShallowPagesOpen) {
    const std::string pages[] = {
        repeated("", "<p>Absatz", 3000, "Ende"),
        repeated("", "Zeile<br>", 3000, "Ende"),
        repeated("<table>", "<tr><td>a<td>b", 400, "</table>Ende"),
        repeated("<p title=\"", "<div>", 12000, "\">Ende"),
        repeated("<!--", "<div>", 12000, "-->Ende"),
    };
    for (const std::string& html : pages) {
        SCOPED_TRACE(html.substr(0, 24));
        folder.write("help/long.html", html);
        help().OpenHelp("long");
        EXPECT_TRUE(shown().endsWith("Ende"));
    }
}

// Where the user sees it: every page that held the window for seconds or
// minutes is the no-help document now, refused for what makes it slow, and
// nothing of it was shown.
TEST_F(HelpPage, PagesThatHeldTheWindowShowTheNoHelpDocument) {
    folder.write("help/pic.png", kPixel);
    folder.write("help/start.html", "<p>Start</p>");
    for (const helpcases::Case& c : helpcases::pagesThatHoldTheView()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(help::refusalOf(help::preparePage(c.html)), c.refusal);
        folder.write("help/sub/slow.html", c.html);
        help().OpenHelp("start");
        help().OpenHelp("sub/slow");
        EXPECT_EQ(shown(), "No Help avalible");
        EXPECT_EQ(help().oldPath(), helpDir());
    }
}

TEST_F(HelpPage, TheCostliestPagesWithinTheLimitsAreShown) {
    folder.write("help/sub/pic.png", kPixel);
    for (const helpcases::Case& c : helpcases::pagesAtTheLimits()) {
        SCOPED_TRACE(c.what);
        folder.write("help/sub/full.html", c.html);
        help().OpenHelp("");
        help().OpenHelp("sub/full");
        EXPECT_NE(shown(), "No Help avalible");
        EXPECT_EQ(help().oldPath(), helpDir() + "sub/");
    }
}

// A page larger than the view shows is not even read; one of that size is.
TEST_F(HelpPage, APageOfMoreBytesThanTheLimitIsTheNoHelpDocument) {
    const std::string words = repeated("", "Wort ", help::kMaxPageBytes / 5, "");
    const std::string fits = words + std::string(help::kMaxPageBytes % 5, 'x');
    ASSERT_EQ(fits.size(), static_cast<std::size_t>(help::kMaxPageBytes));
    folder.write("help/fits.html", fits);
    folder.write("help/over.html", fits + "x");
    help().OpenHelp("fits");
    EXPECT_TRUE(shown().endsWith("Wort x"));
    help().OpenHelp("over");
    EXPECT_EQ(shown(), "No Help avalible");
}

// The view takes no style sheet from outside the page, which the page's
// reading could not weigh; images it takes as before.
TEST_F(HelpPage, LinkedStyleSheetsAreNotLoaded) {
    const std::filesystem::path sheet = folder.write("help/red.css", "p { color: red }");
    folder.write("help/pic.png", kPixel);
    const QString url = QUrl::fromLocalFile(QString::fromStdString(sheet.string())).toString();
    folder.write("help/styled.html", "<link rel=stylesheet type=\"text/css\" href=\"" + url.toStdString() +
                                         "\" /><style>@import url(" + url.toStdString() +
                                         ");</style><p>Text</p>");
    help().OpenHelp("styled");
    ASSERT_EQ(shown(), "Text");
    const QTextCharFormat format = help().HelpViewer->document()->begin().begin().fragment().charFormat();
    EXPECT_NE(format.foreground().color(), QColor(Qt::red));
    QTextDocument* doc = help().HelpViewer->document();
    EXPECT_TRUE(doc->resource(QTextDocument::StyleSheetResource, QUrl(url)).toString().isEmpty());
    EXPECT_TRUE(doc->resource(QTextDocument::ImageResource, QUrl("pic.png")).isValid());
}

TEST_F(HelpPage, NoHelpTextFollowsTheTranslation) {
    ASSERT_TRUE(korvalis::Messages::translate("uintfstrconsts.strnohelp", "Keine Hilfe vorhanden"));
    help().OpenHelp("missing");
    EXPECT_EQ(shown(), "Keine Hilfe vorhanden");
}

TEST_F(HelpPage, LinksWithoutANewWindowOpenHelpPages) {
    folder.write("help/one.html",
                 "<p><a href=\"two\">next</a> <a href='two.html'>wrong</a> "
                 "<a href=two target=_self>self</a></p>");
    folder.write("help/two.html", "<p>Second page</p>");
    for (int link : {0, 2}) {
        help().OpenHelp("one");
        click(link);
        EXPECT_EQ(shown(), "Second page") << link;
    }
    help().OpenHelp("one");
    click(1);
    EXPECT_EQ(shown(), "No Help avalible") << "an address ending in .html names no page";
    EXPECT_TRUE(browsed.empty());
}

TEST_F(HelpPage, BlankTargetOpensTheBrowserBesideTheCurrentPage) {
    folder.write("help/one.html",
                 "<p><a href=\"manual/board.pdf\" TARGET=\"_Blank\">manual</a>"
                 "<a target=\"_blank\" href=\"manual\\\\x.pdf\">x</a></p>");
    help().OpenHelp("one");
    click(0);
    click(1);
    EXPECT_EQ(browsed, (std::vector<std::string>{(helpDir() + "manual/board.pdf").toStdString(),
                                                 (helpDir() + "manual/x.pdf").toStdString()}));
    EXPECT_EQ(shown(), "manualx") << "the page itself stays";
}

TEST_F(HelpPage, BlankTargetSendsAWebAddressAsWritten) {
    folder.write("help/one.html",
                 "<p><a target=_blank href=\"https://example.org/board?x=1&amp;y=2\">a</a>"
                 "<a target=_blank href=\"HTTP://example.org/a//b\">b</a>"
                 "<a target=_blank href=\"mailto:info@example.org\">c</a>"
                 "<a target=_blank href=\"c:board.pdf\">d</a></p>");
    help().OpenHelp("one");
    for (int link = 0; link < 4; ++link) click(link);
    EXPECT_EQ(browsed, (std::vector<std::string>{"https://example.org/board?x=1&y=2",
                                                 "HTTP://example.org/a//b",
                                                 "mailto:info@example.org",
                                                 (helpDir() + "c:board.pdf").toStdString()}))
        << "a single letter before the colon is a drive, so a file beside the page";
}

TEST_F(HelpPage, ImagesAreFoundBesideTheCurrentPage) {
    folder.write("help/pic.png", kPixel);
    folder.write("help/one.html", "<p>x<img src=\"pic.png\"></p>");
    help().OpenHelp("one");
    EXPECT_FALSE(help().HtmlGetImageX("pic.png").isNull());
    EXPECT_TRUE(help().HtmlGetImageX("nothing.png").isNull());
    help().OpenHelp("gone");
    EXPECT_FALSE(help().HtmlGetImageX("pic.png").isNull()) << "OldPath still names the last page found";
}

TEST_F(HelpPage, AHelpFileThatCannotBeReadIsAnErrorForTheCaller) {
    const std::filesystem::path locked = folder.path() / "help" / "locked.html";
    std::filesystem::create_directories(locked);
    try {
        help().OpenHelp("locked");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        // In the program's own texts, with the system's reason after them.
        const std::string said = error.what();
        const std::string head = "Die Datei " + locked.string() + " kann nicht gelesen werden: ";
        EXPECT_EQ(said.substr(0, head.size()), head) << said;
        EXPECT_GT(said.size(), head.size()) << said;
    }
}

TEST(HelpLinks, EveryAnchorIsNumberedAndKeepsHrefAndTarget) {
    const auto page = help::preparePage(
        "<a href=\"a\">1</a><A HREF=b Target=_blank>2</A><a name=x>3</a><a href='c&amp;d'>4</a>");
    ASSERT_EQ(page.links.size(), 3u);
    EXPECT_EQ(page.links[0].href, "a");
    EXPECT_EQ(page.links[1].href, "b");
    EXPECT_EQ(page.links[1].target, "_blank");
    EXPECT_EQ(page.links[2].href, "c&d");
    EXPECT_EQ(page.html, "<a href=\"korvalis-link:0\">1</a><A HREF=\"korvalis-link:1\" "
                         "Target=_blank>2</A><a name=x>3</a><a href=\"korvalis-link:2\">4</a>");
    EXPECT_EQ(help::linkNumber("korvalis-link:2"), 2u);
    EXPECT_FALSE(help::linkNumber("korvalis-link:x").has_value());
    EXPECT_FALSE(help::linkNumber("http://x").has_value());
}

TEST(HelpLinks, DepthCostsNoCallDepth) {
    // Far deeper than a call stack could follow, both for the walk and for
    // freeing the parsed tree.
    constexpr int depth = 300000;
    std::string html;
    for (int i = 0; i < depth; ++i) html += "<span>";
    html += "<a href=deep target=_blank>x</a>";
    const auto page = help::preparePage(html);
    ASSERT_EQ(page.links.size(), 1u);
    EXPECT_EQ(page.links[0].href, "deep");
    EXPECT_EQ(page.links[0].target, "_blank");
    EXPECT_TRUE(page.html.ends_with("<span><a href=\"korvalis-link:0\" target=_blank>x</a>"));
    EXPECT_EQ(page.html.size(), html.size() + 13);
    EXPECT_EQ(page.depth, depth + 1);
    EXPECT_FALSE(page.overrun);
}

// The parser's depth is that of its own tree, implied elements included,
// <html> and <body> not; a parse that builds far more than the page holds
// is stopped, and the page comes back as it was.
TEST(HelpLinks, TheParserReportsItsOwnNestingAndStopsARunawayParse) {
    const std::pair<const char*, int> depths[] = {
        {"", 0},
        {"<span>x", 1},
        {"<html><body><p><b>x</b></p></body></html>", 2},
        {"<table><tr><td>x", 4},  // table, tbody, tr, td
        {"<p><b class=a><p>x", 2},  // the bold element is opened again in the second paragraph
        {"<select><title><template><div><div>", 4},  // the title is dropped, the template holds the rest
    };
    for (const auto& [html, depth] : depths) EXPECT_EQ(help::preparePage(html).depth, depth) << html;

    const std::string runaway = helpcases::boldOpenedAgainInEachParagraph(1000) + "<a href=x>x</a>";
    const help::PreparedPage page = help::preparePage(runaway);
    EXPECT_TRUE(page.overrun);
    EXPECT_EQ(page.html, runaway);
    EXPECT_TRUE(page.links.empty());
    EXPECT_FALSE(help::preparePage(helpcases::boldOpenedAgainInEachParagraph(40)).overrun);
}

TEST(HelpLinks, AnAnchorWithoutAnAddressValueIsNoLink) {
    const auto page = help::preparePage("<a href>x</a><a href/>y</a><A HREF target=t>z</a><a href=''>w</a>");
    ASSERT_EQ(page.links.size(), 1u);
    EXPECT_EQ(page.links[0].href, "");
    EXPECT_EQ(page.html, "<a href>x</a><a href/>y</a><A HREF target=t>z</a><a href=\"korvalis-link:0\">w</a>");
}

TEST(HelpLinks, AnUnquotedAddressIsReplacedWhole) {
    const auto page = help::preparePage("<a href=&amp;b>x</a><a href = &#x41;&mp;c >y</a>");
    ASSERT_EQ(page.links.size(), 2u);
    EXPECT_EQ(page.links[0].href, "&b");
    EXPECT_EQ(page.links[1].href, "A\u2213c");
    EXPECT_EQ(page.html, "<a href=\"korvalis-link:0\">x</a><a href = \"korvalis-link:1\" >y</a>");
}

TEST(HelpLinks, AnAnchorThatTheParserCopiesIsOneLink) {
    const auto page = help::preparePage("<p><a href=x>1<p>2<a href=y>3");
    ASSERT_EQ(page.links.size(), 2u);
    EXPECT_EQ(page.links[1].href, "y");
    EXPECT_EQ(page.html, "<p><a href=\"korvalis-link:0\">1<p>2<a href=\"korvalis-link:1\">3");
}

TEST(HelpDepth, TheLimitIsTheDepthOfNestedElements) {
    EXPECT_FALSE(helpcases::nestsDeeperThan(repeated("", "<span>", help::kMaxNesting, "x")));
    EXPECT_TRUE(helpcases::nestsDeeperThan(repeated("", "<span>", help::kMaxNesting + 1, "x")));
    EXPECT_FALSE(helpcases::nestsDeeperThan(repeated("", "<span>", 10, ""), 10));
    EXPECT_TRUE(helpcases::nestsDeeperThan(repeated("", "<span>", 11, ""), 10));
    EXPECT_FALSE(helpcases::nestsDeeperThan(""));
}

// Pages that real help pages resemble, long but shallow: none may be taken
// for a deep one.
TEST(HelpDepth, WhatClosesOrOpensNothingIsNoNesting) {
    constexpr int n = 20000;
    const std::pair<const char*, std::string> cases[] = {
        {"unclosed paragraphs", repeated("", "<p>text", n, "")},
        {"paragraphs around bold text", repeated("", "<p><b>text", n, "")},
        {"unclosed list items", repeated("<ul>", "<li>item", n, "")},
        {"list items holding links", repeated("<ol>", "<li><a href=x>link</a> text", n, "")},
        {"unclosed rows and cells", repeated("<table>", "<tr><td>a<td>b", n, "")},
        {"definition lists", repeated("<dl>", "<dt>term<dd>text", n, "")},
        {"void elements", repeated("", "<br><img src=a.png><hr><meta name=x><br/>", n, "")},
        {"elements in a comment", repeated("<!--", "<div>", n, "-->")},
        {"a comment with dashes inside", repeated("<!-- a -- b", "<div>", n, "-->")},
        {"elements in quoted attributes",
         repeated("<p title=\"", "<div>", n, "\" alt='") + repeated("", "<div>", n, "'>")},
        {"a bracket in an unquoted attribute", repeated("", "<p class=a<b>text", n, "")},
        {"a doctype and declarations", repeated("<!DOCTYPE html>", "<!x>", n, "")},
        {"closed elements", repeated("", "<div><span><b>x</b></span></div>", n, "")},
        {"self-closed SVG parts", repeated("<svg>", "<g/>", n, "</svg>")},
    };
    for (const auto& [what, html] : cases) EXPECT_FALSE(helpcases::nestsDeeperThan(html)) << what;
}

// Deep pages in the forms that either reader would nest: none may pass,
// and the page refuses each as too deep (or too costly to parse) before
// the view is given it.
TEST(HelpDepth, EitherReadersNestingCounts) {
    constexpr int n = help::kMaxNesting + 1;
    struct Case {
        const char* what;
        std::string html;
        help::Refusal refusal = help::Refusal::TooDeep;
    };
    const Case cases[] = {
        {"nested elements", repeated("", "<div>", n, "")},
        {"unclosed bold text", repeated("", "<b>", n, "")},
        // Outside SVG the section ends at the first '>', so the first span is text.
        {"CDATA outside SVG", repeated("<![CDATA[", "<span>", n + 1, "]]>")},
        {"a comment ended by --!>", repeated("<!-- x --!>", "<span>", n, "-->")},
        {"a comment closed at once", repeated("<!-->", "<span>", n, "-->")},
        {"a slash does not close a span", repeated("", "<span/>", n, "")},
        {"script text holding end tags", repeated("", "<span><script></span></script>", n, "")},
        {"noscript text holding end tags",
         repeated("", "<span><noscript></span></noscript>", n, "")},
        {"an end tag stops at a block", repeated("", "<span><div></span>", n, "")},
        {"a block inside bold text stays open", repeated("", "<b><div></b>", n, "")},
        {"closed bold text opened again", repeated("", "<div><b class=c></div><b class=d>", n, "")},
        {"tags inside a script, as the view reads them",
         repeated("<script>", "<span>", n, "</script>")},
        {"tags inside a title", repeated("<title>", "<span>", n, "</title>")},
        {"unclosed links, as the view reads them", repeated("", "<a href=x>link", n, "")},
        {"list items holding paragraphs", repeated("<ul>", "<li><p>item", n, "")},
        {"a space before the name", repeated("", "< span>", n, "")},
        {"nested tables", repeated("", "<table><tr><td>", n, "")},
        {"nested SVG groups", repeated("<svg>", "<g>", n, "")},
        // The view takes <?x?> for an element named "?x?".
        {"processing instructions", repeated("", "<?x?>", n, "")},
        // The view reads tags inside a style element, the parser does not.
        {"tags inside a style element", repeated("<style>", "<span>", n, "")},
        {"names in quotes, as the view reads them", repeated("", "<\"span\">", n, "")},
        {"a space before a comment's mark", repeated("", "< !-- --><span>", n, "")},
        {"no script text for the parser", repeated("<noscript>", "<b>", n, "")},
        {"a title dropped in a select", repeated("<select><title><template>", "<div>", n, "")},
        // Shallow, but the parser opens all 200 bold elements again in each
        // new block: 200 elements built for every tag of the page.
        {"formatting opened again after every block",
         [] {
             std::string bold;
             for (int i = 0; i < 200; ++i) bold += "<b class=c" + std::to_string(i) + ">";
             return "<div>" + bold + repeated("", "</div><div>x", 200, "");
         }(),
         help::Refusal::TooCostlyToParse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(helpcases::nestsDeeperThan(c.html));
        EXPECT_EQ(help::refusalOf(help::preparePage(c.html)), c.refusal);
    }
}

// Each limit lets through a page that reaches it and refuses one beyond.
TEST(HelpLimits, EachHoldsUpToItsValue) {
    using help::Refusal;
    struct Pair {
        const char* what;
        std::string within, beyond;
        Refusal refusal;
    };
    const auto columns = [](std::int64_t n) {
        return "<table><tr><td colspan=" + std::to_string(n) + ">x</td></tr></table>";
    };
    const auto images = [](std::int64_t n) { return repeated("", "<img src=a.png>", n, ""); };
    const auto tables = [](int n) { return helpcases::nestedTables(n, "x", "<table><tr><td>"); };
    const auto spans = [](int n) { return repeated("", "<span>", n, "x"); };
    const auto styled = [](int n) {
        return repeated("<style>", "a{}", 60, "</style>") + repeated("", "<b>", 30, repeated("", "<i></i>", n, ""));
    };
    const Pair pairs[] = {
        {"elements", repeated("", "<br>", help::kMaxElements, ""),
         repeated("", "<br>", help::kMaxElements + 1, ""), Refusal::TooManyElements},
        // The table counts once, its row and its cell's columns three times.
        {"columns of a cell", columns((help::kMaxElements - 4) / 3),
         columns((help::kMaxElements - 4) / 3 + 1), Refusal::TooManyElements},
        {"images", images(help::kMaxImages), images(help::kMaxImages + 1), Refusal::TooManyImages},
        {"tables in tables", tables(help::kMaxTableNesting), tables(help::kMaxTableNesting + 1),
         Refusal::TablesTooDeep},
        {"laid-out characters", repeated("", "ab ", help::kMaxPageBytes / 3, "x"),
         repeated("", "ab ", help::kMaxPageBytes / 3, "xy"), Refusal::TooLarge},
        {"a word", std::string(2896, 'w'), std::string(2897, 'w'), Refusal::LongWords},
        {"nesting", spans(help::kMaxNesting), spans(help::kMaxNesting + 1), Refusal::TooDeep},
        // 60 rules; 60 x 8,990 for the 30 nested elements, 60 x 30 x 31 for
        // each inside them.
        {"styles", styled(97), styled(98), Refusal::CostlyStyles},
    };
    for (const Pair& pair : pairs) {
        EXPECT_EQ(help::refusalOf(help::preparePage(pair.within)), Refusal::None) << pair.what;
        EXPECT_EQ(help::refusalOf(help::preparePage(pair.beyond)), pair.refusal) << pair.what;
    }
}

// Text that the view may not break is counted as one stretch: spaces
// between letters break it, other spaces do not, nor do tags, references
// and images; blocks and line breaks end it, and so does nothing where
// spaces may not break.
TEST(HelpLimits, StretchesOfTextWithoutBreaks) {
    const std::int64_t k = 1000;
    const auto word = [&](std::string_view before, std::string_view after) {
        return std::string(before) + std::string(k, 'a') + std::string(after);
    };
    const std::pair<std::string, std::int64_t> cases[] = {
        {word("", " ") + word("", ""), (k + 1) * (k + 1) + k * k},
        {word("", " (") + word("", ""), (2 * k + 2) * (2 * k + 2)},
        {word("", " 1"), (k + 2) * (k + 2)},
        {word("", "<b>") + word("", "</b>"), 4 * k * k},
        {word("", "&amp;") + "b", (k + 6) * (k + 6)},
        {word("", "<img src=a.png>") + "b", (k + 2) * (k + 2)},
        {word("", "<p>") + word("", ""), 2 * k * k},
        {word("", "<br>") + word("", ""), (k + 1) * (k + 1) + k * k},
        {word("<p>", "</p>") + word("", ""), 4 * k * k},
        {word("<nobr>", " ") + word("", "</nobr>"), (2 * k + 1) * (2 * k + 1)},
        {word("<table><tr><td>", ""), 1 + 3 * k * k},
    };
    for (const auto& [html, squares] : cases) {
        EXPECT_EQ(help::readAsTheView(html).breaking, squares) << html.substr(0, 40);
    }
}

// What the view's reading makes of pages, element for element: where an
// element goes by the view's rules, which tables it adds, which tags it
// reads that another reader would not.
TEST(HelpDepth, TheViewsReadingFollowsItsRules) {
    struct Case {
        const char* html;
        int depth, tables;
        std::int64_t elements;
    };
    const Case cases[] = {
        {"<span>x", 1, 0, 1},
        {"<p>a<p>b", 1, 0, 2},               // a paragraph ends the one before
        {"<p><b>a<p>b", 2, 0, 3},            // also through inline elements
        {"<div><p>a<div><p>b", 4, 0, 4},     // but not through a block
        {"<li><li>x", 1, 0, 2},
        {"<ul><li>a<ul><li>b", 4, 0, 4},
        {"<td>x", 3, 1, 1 + 3 + 3},          // a cell gets a table and a row
        {"<tr><td>x", 3, 1, 1 + 3 + 3},
        {"<table><tr><td><table><tr><td>x", 6, 2, 1 + 3 + 3 + 3 + 9 + 9},
        {"<table><tr><td>a<td>b", 3, 1, 1 + 3 + 3 + 3},   // a cell beside the one before
        {"<dd>x<dl><dt>a<dd>b", 3, 0, 4},    // definitions only in a list
        {"<b>x</i>y</b>z", 1, 0, 1},
        {"<b><i>x</b>y", 2, 0, 2},           // an end tag ends all inside it
        {"<"
         "\"span\"><'b'>x", 2, 0, 2},       // names in quotes
        {"<&#98;>x</b>y<b>", 1, 0, 2},       // and through references
        {"<?x?><!x><?y?>z", 2, 0, 2},        // processing instructions are elements
        {"<style><span><span>", 3, 0, 3},    // so are tags in a style element
        {"< span>x</ span>y", 1, 0, 1},
        {"<br><img src=a><hr><span/><meta>x", 0, 0, 5},
        {"<html><body><b>x", 3, 0, 3},
        {"<b>a<!--StartFragment--><i>b<!--EndFragment--><u>c", 1, 0, 1},
    };
    const help::ViewLimits unlimited{.depth = INT_MAX, .tableNesting = INT_MAX};
    for (const Case& c : cases) {
        const help::ViewReading reading = help::readAsTheView(c.html, unlimited);
        EXPECT_EQ(reading.depth, c.depth) << c.html;
        EXPECT_EQ(reading.tableNesting, c.tables) << c.html;
        EXPECT_EQ(reading.elements, c.elements) << c.html;
    }
}

TEST(HelpDepth, PagesTheViewCannotBeFollowedInAreRefused) {
    const std::pair<const char*, help::Refusal> cases[] = {
        {"<&auml;>x", help::Refusal::UnclearNames},
        {"<b>x</&szlig;>", help::Refusal::UnclearNames},
        {"<table><tr><td>a</td></tr><table><tr><td>b", help::Refusal::StrayTable},
        {"<table><caption><table>", help::Refusal::StrayTable},
        {"<table><tr><td>a</td></tr></table><td>b", help::Refusal::None},
        {"<b &auml;=1 title=&auml;>&auml;", help::Refusal::None},
        {"<&#x62;>&amp;<&lt;a>", help::Refusal::None},
    };
    for (const auto& [html, refusal] : cases) EXPECT_EQ(help::readAsTheView(html).refusal, refusal) << html;
}

// ---- The view's reading against the view itself, on generated pages.

// What the view itself made of a page: how deep the deepest element that
// shows text lies (a style sheet gives every element the number of
// elements around it and itself as its word spacing), how many tables lie
// in one another, how many images it shows, and the squares of the
// stretches between the places where its lines may break, each once for
// every table around it.
struct ViewsOwnReading {
    int depth = 0;
    int tables = 0;
    std::int64_t images = 0;
    std::int64_t breaking = 0;
};

int tablesIn(QTextFrame* frame) {
    int deepest = 0;
    for (QTextFrame* child : frame->childFrames()) {
        deepest = std::max(deepest, tablesIn(child) + (qobject_cast<QTextTable*>(child) ? 1 : 0));
    }
    return deepest;
}

ViewsOwnReading readByTheView(const std::string& html) {
    static const QString probe = [] {
        QString css;
        for (int k = 1; k <= 90; ++k) css += QString("* ").repeated(k) + QString("{ word-spacing: %1px }\n").arg(k + 100);
        return css;
    }();
    QTextDocument document;
    document.setDefaultStyleSheet(probe);
    document.setHtml(QString::fromStdString(html));
    ViewsOwnReading own;
    own.tables = tablesIn(document.rootFrame());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            own.depth = std::max(own.depth, static_cast<int>(format.fontWordSpacing()) - 100);
            if (format.isImageFormat()) own.images += it.fragment().length();
        }
        std::int64_t weight = 1;
        for (QTextFrame* f = document.frameAt(block.position()); f != nullptr; f = f->parentFrame()) {
            if (qobject_cast<QTextTable*>(f) != nullptr) weight *= help::kTableLayoutFactor;
        }
        const QString text = block.text();
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
        for (qsizetype from = 0, to; (to = breaks.toNextBoundary()) > 0 && from < text.size(); from = to) {
            own.breaking += weight * (to - from) * (to - from);
        }
    }
    return own;
}

// Pieces of pages: elements the view treats each its own way, tags written
// oddly, table structure, text with and without places to break.
constexpr const char* kPieces[] = {
    "<b>", "</b>", "<i>", "</i>", "<p>", "</p>", "<div>", "</div>", "<table>", "</table>",
    "<tr>", "</tr>", "<td>", "</td>", "<th>", "<li>", "</li>", "<ul>", "</ul>", "<ol>",
    "<span>", "</span>", "<dl>", "<dt>", "<dd>", "</dl>", "<thead>", "<tbody>", "<tfoot>",
    "<caption>", "<head>", "</head>", "<body>", "<html>", "<qt>", "</qt>", "<br>", "<img src=x>",
    "<hr>", "<meta>", "<x>", "</x>", "<P>", "< p>", "</ p>", "<p/>", "<span/>", "<b x='a>b'>",
    "<b x=\"a>b\">", "<!-- <b> -->", "<!x>", "<?y>", "</>", "<>", "<<b>", "<\"b\">", "</\"b\">",
    "<&#98;>", "</&#98;>", "<a href=x>", "</a>", "<style>", "</style>", "<script>", "</script>",
    "<title>", "</title>", "<pre>", "</pre>", "<h1>", "</h1>", "<blockquote>", "<center>",
    "<font size=3>", "</font>", "<td colspan=3>", "<td rowspan=2>", "<tr><td>", "</td><td>",
    "<table border=1><tr><td>", "</td></tr></table>", "<li/>", "<tr/>", "<td/>", "<table/>",
    "<sub>", "<big>", "<b / x>", "<b\n>", "<!--StartFragment-->", "<!--EndFragment-->",
    "x", "word ", "a b", " ", "longwordlongword", "&nbsp;", "(", ", ", "<nobr>", "</nobr>",
    "<span style='white-space: nowrap'>", "! ", "\xc2\xa0", "\xe4\xb8\xad\xe6\x96\x87", "a-b",
    "http://x.y/z", "x y z", "1 2 3", "(a b) c", "\"q\" r", "<style>p{white-space:nowrap}</style>",
    "<pre>a b c</pre>", "\t", "\n",
};

// With `textEverywhere`, every piece is followed by text and none hides
// what follows it, so that the view shows text in nearly every element.
std::string generatedPage(std::mt19937& random, bool textEverywhere) {
    std::string html;
    const std::size_t pieces = 5 + random() % 60;
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::string_view piece = kPieces[random() % std::size(kPieces)];
        if (textEverywhere) {
            static constexpr std::string_view kHiding[] = {"<style", "<script", "<title", "<head", "<meta"};
            const bool hides = std::any_of(std::begin(kHiding), std::end(kHiding),
                                           [&](std::string_view tag) { return piece.find(tag) != piece.npos; });
            if (hides) continue;
        }
        html += piece;
        if (textEverywhere || random() % 3 == 0) html += "x";
    }
    return html;
}

// Never less than the view: no element deeper, no table more in another,
// no image more, no longer stretch without a break. The deepest text may
// lie in a node of its own below the deepest element.
TEST(HelpDepth, TheViewsReadingIsNeverLessThanTheViewsOwn) {
    guitest::app();
    std::mt19937 random(24);
    const help::ViewLimits unlimited{.depth = INT_MAX, .tableNesting = INT_MAX, .characters = INT64_MAX,
                                     .elements = INT64_MAX, .images = INT64_MAX, .breaking = INT64_MAX};
    int compared = 0, close = 0;
    for (int page = 0; page < 2000; ++page) {
        const bool textEverywhere = page % 2 == 1;
        const std::string html = generatedPage(random, textEverywhere);
        const help::ViewReading reading = help::readAsTheView(html, unlimited);
        // A page refused as unclear says nothing of how the view reads it.
        if (reading.refusal != help::Refusal::None) continue;
        const ViewsOwnReading own = readByTheView(html);
        EXPECT_LE(own.depth, reading.depth + 1) << html;
        EXPECT_LE(own.tables, reading.tableNesting) << html;
        EXPECT_LE(own.images, reading.images) << html;
        EXPECT_LE(own.breaking, reading.breaking) << html;
        if (textEverywhere) {
            ++compared;
            // Text right in a table or row is dropped by the view.
            if (own.depth >= reading.depth - 1) ++close;
        }
    }
    EXPECT_GT(compared, 400);
    EXPECT_GT(close, compared * 95 / 100) << "the reading follows the view, not just stays above it";
}

TEST(HelpLinks, WebAddressesBeginWithAScheme) {
    const std::pair<const char*, bool> cases[] = {
        {"http://example.org", true},   {"https://example.org/a", true},
        {"mailto:info@example.org", true}, {"ftp:x", true},
        {"svn+ssh://host/x", true},      {"x-y.z:rest", true},
        {"c:\\board.pdf", false},       {"C:board.pdf", false},
        {"manual/board.pdf", false},     {"board.pdf", false},
        {"1http://x", false},            {":x", false},
        {"dir/http://x", false},         {"", false},
        {"page#part:1", false},          {"ht tp://x", false},
    };
    for (const auto& [address, web] : cases) EXPECT_EQ(help::isWebAddress(address), web) << address;
}

}  // namespace
