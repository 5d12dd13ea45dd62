// The register model of the fuse and lock-bit editor.
//
// A register keeps its value inverted: bit n of FValue set means bit n of the
// chip's register is 0, i.e. programmed. A new register therefore reads 0xFF,
// nothing programmed. The field items read and change their register's FValue;
// every change that the editor's in-place controls make is announced through
// the register's OnChange, so the editor can repaint all rows of the register.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalis {

class TRegisterItem {
public:
    // Register width in bytes; the value is shown with twice as many hex digits.
    std::uint8_t FLength = 1;
    // The register value, inverted, 16 bits.
    std::uint16_t FValue = 0;
    // Called after every change made through a ChangeValue.
    std::function<void()> OnChange;

    // The register byte as the chip holds it, 0 to 255.
    std::uint16_t GetRealValue() const;
    void SetRealValue(std::uint16_t AValue);

    // The text of the register's edit box: "0x" and hex digits. The first two
    // characters are dropped unseen; anything that is not a hex number then
    // counts as 0, so typing never fails.
    void ChangeValue(std::string_view editText);

    void NotifyChange() const;
};

// Base of the bit-field items. Virtual only so that the editor can tell the
// two kinds apart behind a base pointer.
class TFuseItem {
public:
    TFuseItem(std::string Desc, TRegisterItem* AParent);
    virtual ~TFuseItem() = default;
    TFuseItem(const TFuseItem&) = delete;
    TFuseItem& operator=(const TFuseItem&) = delete;

    // The bit field's description.
    const std::string FDescription;
    // The register whose value the field reads and changes; never null.
    TRegisterItem* const FParent;
};

// A single-flag field, shown as a check box.
class TBitFieldItem : public TFuseItem {
public:
    TBitFieldItem(std::string Desc, std::int32_t AMask, TRegisterItem* AParent);

    // True when all bits of the mask are programmed; a mask of 0 is always true.
    bool GetValue() const;
    // The state of the field's check box: checked programs the mask's bits.
    void ChangeValue(bool checked);

    const std::int32_t FMask;
};

// A multi-bit field with named values, shown as a combo box.
class TEnumeratorItem : public TFuseItem {
public:
    // Names and values at the same positions, in the enumerator's order. The
    // values count from the lowest set bit of the mask. A mask of 0 has no
    // lowest set bit and is rejected with std::invalid_argument.
    TEnumeratorItem(std::string Desc, std::int32_t AMask, std::vector<std::string> names,
                    std::vector<std::int32_t> values, TRegisterItem* AParent);

    // The field's bits of the real value, moved down to bit 0.
    std::int32_t GetValue() const;
    // The first name whose value equals GetValue(), or empty.
    std::string GetValueName() const;
    // The text of the field's combo box. A text that is none of the names, in
    // any case, changes nothing and announces nothing.
    void ChangeValue(std::string_view comboText);

    const std::vector<std::string> FNamesList;
    const std::vector<std::int32_t> ValuesList;
    const std::int32_t FMask;
    // Zero bits below the lowest set bit of FMask.
    const std::int32_t FShiftCount;
};

}  // namespace korvalis
