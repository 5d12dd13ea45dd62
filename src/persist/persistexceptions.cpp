/*
 * Substitutes message arguments into the patterns of the exception texts.
 */
#include "persistexceptions.h"

namespace korvalis::persist {

std::string FormatMessage(std::string_view Pattern, std::initializer_list<std::string_view> Args) {
    std::string out;
    auto arg = Args.begin();
    for (std::size_t i = 0; i < Pattern.size(); ++i) {
        const bool placeholder = Pattern[i] == '%' && i + 1 < Pattern.size() &&
                                 (Pattern[i + 1] == 's' || Pattern[i + 1] == 'd');
        // Both %s and %d take the next argument as text; once the arguments run out, the remaining
        // placeholders stay literal, and extra arguments are ignored.
        if (placeholder && arg != Args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += Pattern[i];
        }
    }
    return out;
}

}  // namespace korvalis::persist
