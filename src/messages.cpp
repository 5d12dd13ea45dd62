#include "messages.h"

#include <map>

namespace korvalis {
namespace {

// Keyed by lower-case id; std::map keeps node addresses stable.
std::map<std::string, Message, std::less<>>& registry() {
    static std::map<std::string, Message, std::less<>> messages;
    return messages;
}

std::string makeId(std::string_view group, std::string_view name) {
    std::string id = asciiLower(group);
    id += '.';
    id += asciiLower(name);
    return id;
}

}  // namespace

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string Message::id() const { return makeId(group, name); }

Message& Messages::add(std::string_view group, std::string_view name, std::string_view builtin) {
    auto [it, inserted] = registry().try_emplace(makeId(group, name));
    if (inserted) {
        it->second = Message{std::string(group), std::string(name), std::string(builtin),
                             std::string(builtin)};
    }
    return it->second;
}

Message* Messages::find(std::string_view id) {
    auto& messages = registry();
    auto it = messages.find(asciiLower(id));
    return it == messages.end() ? nullptr : &it->second;
}

bool Messages::translate(std::string_view id, std::string_view text) {
    Message* message = find(id);
    if (message == nullptr) return false;
    if (!text.empty()) message->current = std::string(text);
    return true;
}

void Messages::resetAll() {
    for (auto& [id, message] : registry()) message.current = message.builtin;
}

std::vector<const Message*> Messages::group(std::string_view group) {
    const std::string prefix = asciiLower(group) + '.';
    std::vector<const Message*> out;
    auto& messages = registry();
    for (auto it = messages.lower_bound(prefix); it != messages.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) break;
        out.push_back(&it->second);
    }
    return out;
}

std::string FormatMessage(std::string_view Pattern, std::initializer_list<std::string_view> Args) {
    std::string out;
    auto arg = Args.begin();
    for (std::size_t i = 0; i < Pattern.size(); ++i) {
        const bool placeholder = Pattern[i] == '%' && i + 1 < Pattern.size() &&
                                 (Pattern[i + 1] == 's' || Pattern[i + 1] == 'd');
        if (placeholder && arg != Args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += Pattern[i];
        }
    }
    return out;
}

ResourceString::ResourceString(const char* group, const char* name, const char* builtin)
    : message_(&Messages::add(group, name, builtin)) {}

}  // namespace korvalis
