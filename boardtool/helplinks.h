// The links of a help page.
//
// The view that renders the pages keeps a link's address but drops its
// target, and a target of "_blank" sends the link to the web browser. So the
// page is read with a real HTML parser first: every anchor's address is
// replaced by a reference to an entry of the link table, which keeps the
// address and the target as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace help {

struct Link {
    std::string href;
    std::string target;
};

struct PreparedPage {
    std::string html;  // the page with every anchor's href replaced by linkUrl(n)
    std::vector<Link> links;
};

// Any page, however deeply nested or badly formed, in time and memory that
// grow with its length.
PreparedPage preparePage(std::string_view html);

// Whether a link's address begins with a scheme, as "https:" or "mailto:",
// rather than naming a file. A single letter before the colon is a drive.
bool isWebAddress(std::string_view address);

// The address that stands for link number n in a prepared page, and back.
std::string linkUrl(std::size_t n);
std::optional<std::size_t> linkNumber(std::string_view url);

}  // namespace help
