// How long the help page holds the window when it opens a page.
//
// OpenThePage/<n>: the help page, docked at its usual size, opens page n of
// helppagecases.h from its help folder and shows it: read, judged, parsed
// for its links, laid out whole and painted. The first pages are ones that
// held the window for seconds to minutes and are refused now, the others
// the costliest the limits let through (see the label). The counter "shown" is 1 for a page the
// view shows and 0 for the no-help document.
//
// TheViewAlone/<n>/<times>: what the view alone takes for a page of the
// kind of the n-th page at the limits, `times` the size that the limits let
// through, given to the view without any judging: how the limits were
// chosen. NestedTablesAlone/<levels>: the same for nested tables.
//
// OneParagraphOf51MB: the 51 MB page of one paragraph, refused unread.
#include <QTextDocument>
#include <QAbstractTextDocumentLayout>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "guitest.h"
#include "helppagecases.h"
#include "platform/programdir.h"
#include "toolhelp.h"
#include "uintfstrconsts.h"

namespace {

// A 1x1 PNG.
const std::string kPixel(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\r"
    "IDATx\x9c\x63\xf8\xcf\xc0\xf0\x1f\0\x05\0\x01\xff\x89\x99=\x1d\0\0\0\0IEND\xae\x42`\x82",
    70);

// Where the pages at the limits begin among all cases.
std::size_t firstAtTheLimits() { return helpcases::pagesThatHoldTheView().size(); }

const std::vector<helpcases::Case>& cases() {
    static const std::vector<helpcases::Case> all = [] {
        std::vector<helpcases::Case> out = helpcases::pagesThatHoldTheView();
        for (auto& c : helpcases::pagesAtTheLimits()) out.push_back(std::move(c));
        return out;
    }();
    return all;
}

// The help page with a folder of its own, at the size it has docked in the
// main window of its designed size.
struct HelpPageWorld {
    HelpPageWorld() {
        guitest::app();
        folder.write("help/pic.png", kPixel);
        korvalis::SetProgramDir(folder.qpath());
        page = std::make_unique<TfToolHelp>();
        page->resize(400, 420);
        page->show();
        guitest::settle(20);
    }
    ~HelpPageWorld() {
        page.reset();
        korvalis::SetProgramDir(QString());
    }

    // Opens the page and lays out and paints all of it; whether it was shown.
    bool open(const QString& name) {
        page->OpenHelp(name);
        page->HelpViewer->document()->documentLayout()->documentSize();
        page->HelpViewer->viewport()->grab();
        return page->HelpViewer->toPlainText() !=
               QString::fromStdString(uintfstrconsts::strNoHelp.text());
    }

    guitest::TempDir folder;
    std::unique_ptr<TfToolHelp> page;
};

void OpenThePage(benchmark::State& state) {
    const helpcases::Case& c = cases().at(static_cast<std::size_t>(state.range(0)));
    HelpPageWorld world;
    world.folder.write("help/page.html", c.html);
    bool shown = false;
    for (auto _ : state) shown = world.open(QStringLiteral("page"));
    state.SetLabel(c.what);
    state.counters["shown"] = shown ? 1 : 0;
    state.counters["KB"] = static_cast<double>(c.html.size()) / 1024;
}
BENCHMARK(OpenThePage)
    ->DenseRange(0, static_cast<int>(cases().size()) - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The pages at the limits, grown `times` fold in what the limit counts.
std::string grown(int kind, int times) {
    using helpcases::repeated;
    const std::int64_t n = times;
    switch (kind) {
        case 0: return repeated("<p>", "Worte ", n * (help::kMaxPageBytes - 7) / 6, "</p>");
        // Twice the work: a word longer by the square root of two.
        case 1: return repeated(helpcases::kNarrowParagraph, "a", n == 1 ? 2896 : 4096, "</p>");
        case 2: return repeated(helpcases::kNarrowParagraph, std::string(1022, 'a') + " ", 8 * n, "</p>");
        case 3: return repeated("<table><tr><td width=1>", "a", n == 1 ? 1672 : 2364, "</td></tr></table>");
        case 4: return repeated("", "<img src=\"pic.png\">", n * help::kMaxImages, "");
        case 5: return repeated("", "<b>fett</b> <i>kursiv</i> ", n * help::kMaxElements / 2, "");
        case 6: return repeated("<ul>", "<li>Punkt", n * help::kMaxElements - 1, "</ul>");
        case 7:
            return repeated("<table border=1>", "<tr><td>a</td><td>b</td><td>c</td></tr>",
                            n * (help::kMaxElements / 3 - 1) / 4, "</table>");
        default:
            return repeated("<style>", "q *{color:red}\n", 20 * n, "</style>") +
                   repeated("", "<span>", 10, repeated("", "<b>x</b> ", 2700, ""));
    }
}

void TheViewAlone(benchmark::State& state) {
    HelpPageWorld world;
    const QString html = QString::fromStdString(grown(static_cast<int>(state.range(0)),
                                                      static_cast<int>(state.range(1))));
    for (auto _ : state) {
        world.page->HelpViewer->setHtml(html);
        world.page->HelpViewer->document()->documentLayout()->documentSize();
        world.page->HelpViewer->viewport()->grab();
    }
    state.SetLabel(cases().at(firstAtTheLimits() + static_cast<std::size_t>(state.range(0))).what);
}
BENCHMARK(TheViewAlone)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Tables nested `levels` deep around one character.
void NestedTablesAlone(benchmark::State& state) {
    HelpPageWorld world;
    const QString html = QString::fromStdString(helpcases::nestedTables(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        world.page->HelpViewer->setHtml(html);
        world.page->HelpViewer->document()->documentLayout()->documentSize();
        world.page->HelpViewer->viewport()->grab();
    }
}
BENCHMARK(NestedTablesAlone)->DenseRange(4, 14, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

void OneParagraphOf51MB(benchmark::State& state) {
    HelpPageWorld world;
    world.folder.write("help/huge.html",
                       helpcases::repeated("<p>", "Text ", 51 * 1024 * 1024 / 5, "</p>"));
    bool shown = false;
    for (auto _ : state) shown = world.open(QStringLiteral("huge"));
    state.counters["shown"] = shown ? 1 : 0;
}
BENCHMARK(OneParagraphOf51MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
