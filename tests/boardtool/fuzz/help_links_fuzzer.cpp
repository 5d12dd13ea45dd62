// Feeds any bytes to the help page's link reading and to its reading as the
// view reads it, as a page. Besides the sanitizers' findings, a fault is a
// prepared page that does not hold its link table (reading the prepared
// page again must find the same links, each under its own number, and
// change nothing), a parse stopped at its budget that changed the page, a
// reading that lets a page through beyond a limit, or a page that nests
// deeper than a limit but not deeper than a lower one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "helpdepth.h"
#include "helplinks.h"
#include "helpnesting.h"

namespace {

[[noreturn]] void fault(const char* what, std::size_t n) {
    std::fprintf(stderr, "help link fault: %s (link %zu)\n", what, n);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    const help::PreparedPage page = help::preparePage(html);
    if (page.overrun && (page.html != html || !page.links.empty()))
        fault("a stopped parse changed the page", page.links.size());
    const help::PreparedPage again = help::preparePage(page.html);
    if (again.html != page.html) fault("preparing a prepared page changes it", 0);
    if (again.links.size() != page.links.size())
        fault("a prepared page has other links", again.links.size());
    for (std::size_t n = 0; n < page.links.size(); ++n) {
        if (again.links[n].href != help::linkUrl(n))
            fault("a link does not stand under its number", n);
        if (again.links[n].target != page.links[n].target) fault("a link lost its target", n);
        if (help::linkNumber(help::linkUrl(n)) != n) fault("a link number does not read back", n);
    }
    if (helpcases::nestsDeeperThan(html, 64) && !helpcases::nestsDeeperThan(html, 16)) {
        fault("deeper than 64 but not deeper than 16", 0);
    }
    const help::ViewReading reading = help::readAsTheView(page.html);
    if (reading.refusal == help::Refusal::None &&
        (reading.depth > help::kMaxNesting || reading.tableNesting > help::kMaxTableNesting ||
         reading.characters > help::kMaxPageBytes || reading.elements > help::kMaxElements ||
         reading.images > help::kMaxImages || reading.breaking > help::kMaxLineBreaking)) {
        fault("a page beyond a limit passes", 0);
    }
    (void)help::refusalOf(page);
    // The answer only has to be consistent; it is read for the sanitizers.
    volatile bool web = help::isWebAddress(html);
    (void)web;
    return 0;
}
