/*
 * Implements the class layer: TObject's class reference, the Assign/AssignTo fallback that raises
 * EConvertError, bounds-checked TList operations over a vector of raw pointers, and a process-wide
 * name registry that RegisterClass fills and FindClass reads. Failures raise exceptions whose
 * messages FormatMessage builds.
 */
#include "persist/persistclasses.h"

#include <algorithm>
#include <map>

#include "persist/persistexceptions.h"
#include "persist/persiststrings.h"

namespace korvalis::persist {
namespace {

// The registry is a function-local static, so other files' static initializers can register
// classes whatever order those initializers run in.
std::map<std::string, const TPersistentClass*, std::less<>>& registry() {
    static std::map<std::string, const TPersistentClass*, std::less<>> classes;
    return classes;
}

}  // namespace

const TClass& TObject::StaticClass() {
    static const TClass reference{"TObject"};
    return reference;
}

void TPersistent::Assign(const TPersistent* Source) {
    if (Source == nullptr) AssignError(nullptr);
    // AssignError never returns, so Source is non-null here; the source's default AssignTo raises,
    // naming Source's class, then this one's.
    Source->AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& Dest) const { Dest.AssignError(this); }

void TPersistent::AssignError(const TPersistent* Source) const {
    const std::string sourceName = Source != nullptr ? Source->ClassName() : "nil";
    throw EConvertError(FormatMessage(SAssignError.text(), {sourceName, ClassName()}));
}

void ListIndexError(std::int32_t Index) {
    throw EListError(FormatMessage(SListIndexError.text(), {std::to_string(Index)}));
}

void TList::CheckIndex(std::int32_t Index, std::int32_t Limit) const {
    if (Index < 0 || Index >= Limit) ListIndexError(Index);
}

TObject* TList::Get(std::int32_t Index) const {
    CheckIndex(Index, Count());
    return FItems[static_cast<std::size_t>(Index)];
}

std::int32_t TList::Add(TObject* Item) {
    FItems.push_back(Item);
    return Count() - 1;
}

void TList::Insert(std::int32_t Index, TObject* Item) {
    // A limit of Count + 1 lets Index == Count append: with 3 items Insert(3) works and Insert(4)
    // raises.
    CheckIndex(Index, Count() + 1);
    FItems.insert(FItems.begin() + Index, Item);
}

void TList::Delete(std::int32_t Index) {
    CheckIndex(Index, Count());
    FItems.erase(FItems.begin() + Index);
}

std::int32_t TList::IndexOf(const TObject* Item) const {
    const auto it = std::find(FItems.begin(), FItems.end(), Item);
    return it == FItems.end() ? -1 : static_cast<std::int32_t>(it - FItems.begin());
}

void RegisterClass(const TPersistentClass& Class) {
    auto [it, inserted] = registry().try_emplace(asciiLower(Class.ClassName()), &Class);
    // Registering the same reference again is a no-op; another reference under the same key raises
    // and the first entry stays.
    if (!inserted && it->second != &Class) {
        throw Exception(FormatMessage(SDuplicateClass.text(), {Class.ClassName()}));
    }
}

const TPersistentClass& FindClass(std::string_view Name) {
    const auto it = registry().find(asciiLower(Name));
    if (it == registry().end()) {
        throw EClassNotFound(FormatMessage(SClassNotFound.text(), {Name}));
    }
    return *it->second;
}

}  // namespace korvalis::persist
