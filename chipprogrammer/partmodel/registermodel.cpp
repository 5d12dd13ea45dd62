/*
 * Implements the register model: each TRegisterItem holds its byte inverted in FValue, and the
 * check-box and combo-box field items read and rewrite bits of their parent's FValue through their
 * mask. Every ChangeValue writes FValue first, then calls the parent's NotifyChange, which runs
 * OnChange when one is set.
 */
#include "partmodel/registermodel.h"

#include <bit>
#include <stdexcept>
#include <utility>

#include "messages.h"
#include "partmodel/partnumber.h"

namespace korvalis {
namespace {

std::uint16_t low16(std::uint32_t value) { return static_cast<std::uint16_t>(value & 0xFFFFu); }

std::uint32_t bits(std::int32_t mask) { return static_cast<std::uint32_t>(mask); }

// Example: mask 0x30 gives 4. A negative mask is read by its bit pattern.
std::int32_t shiftCountOf(std::int32_t mask) {
    if (mask == 0) throw std::invalid_argument("multi-bit field with mask 0");
    return std::countr_zero(bits(mask));
}

}  // namespace

std::uint16_t TRegisterItem::GetRealValue() const {
    // Example: FValue 0xFF05 gives 0xFA; only the low byte counts.
    return static_cast<std::uint16_t>(~std::uint32_t{FValue} & 0xFFu);
}

// Example: 0xFA is stored as 0xFF05, so the upper byte holds ones.
void TRegisterItem::SetRealValue(std::uint16_t AValue) { FValue = low16(~std::uint32_t{AValue}); }

void TRegisterItem::ChangeValue(std::string_view editText) {
    const std::string_view digits = editText.size() > 2 ? editText.substr(2) : std::string_view{};
    // Example: "0xC5" stores 0xFF3A; a text that yields no hex number stores 0xFFFF, real value
    // 0xFF.
    FValue = low16(~parseHexDigits(digits).value_or(0));
    NotifyChange();
}

void TRegisterItem::NotifyChange() const {
    if (OnChange) OnChange();
}

TFuseItem::TFuseItem(std::string Desc, TRegisterItem* AParent)
    : FDescription(std::move(Desc)), FParent(AParent) {}

TBitFieldItem::TBitFieldItem(std::string Desc, std::int32_t AMask, TRegisterItem* AParent)
    : TFuseItem(std::move(Desc), AParent), FMask(AMask) {}

bool TBitFieldItem::GetValue() const { return (FParent->FValue & bits(FMask)) == bits(FMask); }

void TBitFieldItem::ChangeValue(bool checked) {
    const std::uint32_t value = FParent->FValue;
    FParent->FValue = low16(checked ? value | bits(FMask) : value & ~bits(FMask));
    FParent->NotifyChange();
}

TEnumeratorItem::TEnumeratorItem(std::string Desc, std::int32_t AMask,
                                 std::vector<std::string> names, std::vector<std::int32_t> values,
                                 TRegisterItem* AParent)
    : TFuseItem(std::move(Desc), AParent),
      FNamesList(std::move(names)),
      ValuesList(std::move(values)),
      FMask(AMask),
      FShiftCount(shiftCountOf(AMask)) {
    // Runs after the initializers, so a mask of 0 is rejected by shiftCountOf before the sizes are
    // compared.
    if (FNamesList.size() != ValuesList.size())
        throw std::invalid_argument("enumerator names and values differ in number");
}

std::int32_t TEnumeratorItem::GetValue() const {
    const std::uint32_t mask = bits(FMask);
    // Example: mask 0x30 and FValue 0x10 give 2, because the masked bits are inverted back to the
    // real bits before the shift.
    return static_cast<std::int32_t>(((~(FParent->FValue & mask)) & mask) >> FShiftCount);
}

std::string TEnumeratorItem::GetValueName() const {
    const std::int32_t value = GetValue();
    for (std::size_t i = 0; i < ValuesList.size(); ++i) {
        if (ValuesList[i] == value) return FNamesList[i];
    }
    return {};
}

void TEnumeratorItem::ChangeValue(std::string_view comboText) {
    const std::string wanted = asciiLower(comboText);
    for (std::size_t i = 0; i < FNamesList.size(); ++i) {
        if (asciiLower(FNamesList[i]) != wanted) continue;
        // Value bits that fall outside the mask are dropped.
        const std::uint32_t shifted = bits(ValuesList[i]) << FShiftCount;
        const std::uint32_t cleared = FParent->FValue & ~bits(FMask);
        // Example: mask 0x30 and value 2 give shifted 0x20, which is stored inverted as 0x10; bits
        // outside the mask are kept.
        FParent->FValue = low16(((~shifted) & bits(FMask)) | cleared);
        FParent->NotifyChange();
        return;
    }
}

}  // namespace korvalis
