/*
 * Exercises TRegisterItem and the two field views that share it: TBitFieldItem for one flag and
 * TEnumeratorItem for a multi-bit choice. The register keeps FValue as the 16-bit inverse of the
 * chip byte, so a programmed bit, which is 0 on the chip, is a 1 in FValue. Each field reads and
 * writes only its mask bits through the register it was given. A change made through a field, or
 * through edit-box text, goes through the register and fires its OnChange callback.
 */
#include "partmodel/registermodel.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>

using korvalis::TBitFieldItem;
using korvalis::TEnumeratorItem;
using korvalis::TRegisterItem;

namespace {

// A register that counts the changes it announces.
struct CountingRegister : TRegisterItem {
    // Counts OnChange calls. The constructor's SetRealValue runs before the callback is installed,
    // so the setup adds nothing to the count.
    int changes = 0;
    explicit CountingRegister(std::uint16_t realValue) {
        SetRealValue(realValue);
        OnChange = [this] { ++changes; };
    }
};

// Builds a field on bits 5..4 (mask 0x30, so shift 4), where field value 2 names "512 words" and
// value 0 names "2048 words".
TEnumeratorItem bootSize(TRegisterItem& reg) {
    return TEnumeratorItem("Boot size", 0x30, {"2048 words", "1024 words", "512 words"}, {0, 1, 2},
                           &reg);
}

}  // namespace

TEST(RegisterModel, NewRegisterReadsUnprogrammed) {
    TRegisterItem reg;
    // A fresh register has FValue 0, and its inverse gives the unprogrammed chip byte 0xFF.
    EXPECT_EQ(reg.FLength, 1);
    EXPECT_EQ(reg.FValue, 0);
    EXPECT_EQ(reg.GetRealValue(), 0xFF);
}

TEST(RegisterModel, RealValueIsHeldInverted) {
    TRegisterItem reg;
    reg.SetRealValue(0xE1);
    // ~0xE1 taken over 16 bits is 0xFF1E, so the upper byte of FValue is all ones.
    EXPECT_EQ(reg.FValue, 0xFF1E);
    EXPECT_EQ(reg.GetRealValue(), 0xE1);
}

TEST(RegisterModel, CheckingAFlagProgramsItsBits) {
    CountingRegister reg(0xE1);
    TBitFieldItem flag("Divide clock by 8", 0x80, &reg);
    // Bit 7 of 0xE1 is 1 on the chip, which means unprogrammed, so the flag reads clear.
    EXPECT_FALSE(flag.GetValue());

    flag.ChangeValue(true);
    EXPECT_TRUE(flag.GetValue());
    // Checking the flag sets bit 7 in FValue: 0xFF1E | 0x80 = 0xFF9E. The chip byte loses that
    // bit, so 0xE1 becomes 0x61.
    EXPECT_EQ(reg.FValue, 0xFF9E);
    EXPECT_EQ(reg.GetRealValue(), 0x61);

    flag.ChangeValue(false);
    EXPECT_EQ(reg.FValue, 0xFF1E);
    // Each ChangeValue call reaches OnChange once, so the two calls give a count of 2.
    EXPECT_EQ(reg.changes, 2);
}

TEST(RegisterModel, FlagIsSetOnlyWhenAllItsBitsAreProgrammed) {
    struct Case {
        std::uint16_t realValue;
        std::int32_t mask;
        bool set;
    };
    // With 0xE1 on the chip, mask 0x1E covers bits 1..4, which are all 0, so the flag is set. Mask
    // 0x81 includes bit 0, which is 1, so it is not set.
    const Case cases[] = {
        {0xE1, 0x80, false},    {0xE1, 0x1E, true}, {0xE1, 0x81, false},
        {0x00, 0xFF, true},     {0xE1, 0x00, true},  // a mask of 0 is always set
        {0x00, 0x10000, false},                      // above the 16 bits of the register
    };
    for (const Case& c : cases) {
        TRegisterItem reg;
        reg.SetRealValue(c.realValue);
        // A fresh register for each case keeps one case from seeing another case's writes.
        EXPECT_EQ(TBitFieldItem("", c.mask, &reg).GetValue(), c.set)
            << std::hex << "value 0x" << c.realValue << " mask 0x" << c.mask;
    }
}

TEST(RegisterModel, EnumeratorReadsAndWritesItsFieldInPlace) {
    CountingRegister reg(0xE1);
    TEnumeratorItem field = bootSize(reg);
    EXPECT_EQ(field.FShiftCount, 4);
    // (0xE1 & 0x30) >> 4 = 2, so the value comes from the chip byte and not from FValue, whose
    // same bits give 1.
    EXPECT_EQ(field.GetValue(), 2);
    EXPECT_EQ(field.GetValueName(), "512 words");

    field.ChangeValue("1024 words");
    // Writing value 1 replaces only bits 5..4: 0xE1 & ~0x30 = 0xC1, then | 0x10 = 0xD1, whose
    // inverse is 0xFF2E.
    EXPECT_EQ(reg.FValue, 0xFF2E);
    EXPECT_EQ(reg.GetRealValue(), 0xD1);
    EXPECT_EQ(field.GetValue(), 1);
    EXPECT_EQ(reg.changes, 1);
}

TEST(RegisterModel, ShiftCountIsTheLowestSetBitOfTheMask) {
    struct Case {
        std::int32_t mask;
        std::int32_t shift;
    };
    // The shift counts the trailing zero bits, so 0xBF has shift 0 because bit 0 is set, even
    // though bit 6 is clear. INT32_MIN checks the sign bit.
    const Case cases[] = {{0x01, 0}, {0x06, 1}, {0x30, 4}, {0x80, 7}, {0xBF, 0}, {INT32_MIN, 31}};
    TRegisterItem reg;
    for (const Case& c : cases) {
        EXPECT_EQ(TEnumeratorItem("", c.mask, {}, {}, &reg).FShiftCount, c.shift)
            << std::hex << "mask 0x" << c.mask;
    }
}

TEST(RegisterModel, TopBitFieldReadsAsOne) {
    // Only bit 31 is set: the 16-bit register never covers it, so the field's
    // real bit stays 1.
    TRegisterItem reg;
    EXPECT_EQ(TEnumeratorItem("", INT32_MIN, {}, {}, &reg).GetValue(), 1);
}

TEST(RegisterModel, EnumeratorRefusesWhatItCannotPlace) {
    TRegisterItem reg;
    // A mask of 0 leaves no bits to place a value in. Names and values must also pair one to one.
    EXPECT_THROW(TEnumeratorItem("", 0, {"a"}, {0}, &reg), std::invalid_argument);
    EXPECT_THROW(TEnumeratorItem("", 0x30, {"a", "b"}, {0}, &reg), std::invalid_argument);
}

TEST(RegisterModel, RepeatedValuesNameTheFirstAndUnlistedValuesNameNothing) {
    TRegisterItem reg;
    TEnumeratorItem field("Level", 0x07, {"first", "second", "third"}, {5, 5, 6}, &reg);
    reg.SetRealValue(0xF5);
    // The values are {5, 5, 6}. A field value of 5 matches the first entry and takes its name. A
    // field value of 3 matches no entry and names the empty string.
    EXPECT_EQ(field.GetValueName(), "first");
    reg.SetRealValue(0xF6);
    EXPECT_EQ(field.GetValueName(), "third");
    reg.SetRealValue(0xF3);
    EXPECT_EQ(field.GetValueName(), "");
}

TEST(RegisterModel, ComboTextMatchesNamesInAnyCase) {
    CountingRegister reg(0xFF);
    TEnumeratorItem field = bootSize(reg);
    // Names match regardless of letter case, and the name read back keeps its listed spelling.
    field.ChangeValue("512 WORDS");
    EXPECT_EQ(field.GetValue(), 2);
    EXPECT_EQ(field.GetValueName(), "512 words");
    // 0xFF with bits 5..4 set to value 2 gives 0xCF | 0x20 = 0xEF.
    EXPECT_EQ(reg.GetRealValue(), 0xEF);
    EXPECT_EQ(reg.changes, 1);
}

TEST(RegisterModel, ComboTextOfNoNameChangesNothing) {
    CountingRegister reg(0xE1);
    TEnumeratorItem field = bootSize(reg);
    // Only a whole name matches. An empty text, a prefix and a name with a trailing space all
    // leave the register and OnChange untouched.
    for (const char* text : {"", "512", "512 words "}) {
        field.ChangeValue(text);
        EXPECT_EQ(reg.FValue, 0xFF1E) << text;
    }
    EXPECT_EQ(reg.changes, 0);
}

TEST(RegisterModel, EnumeratorValueBitsOutsideTheMaskAreDropped) {
    TRegisterItem reg;
    reg.SetRealValue(0x00);
    TEnumeratorItem field("", 0x30, {"wide"}, {7}, &reg);
    field.ChangeValue("wide");
    // 7 << 4 = 0x70, and masking with 0x30 keeps 0x30, so the stray bit 6 never reaches the chip.
    EXPECT_EQ(reg.GetRealValue(), 0x30);
    EXPECT_EQ(reg.FValue, 0xFFCF);
}

TEST(RegisterModel, EditBoxTextSetsTheRegister) {
    struct Case {
        const char* text;
        std::uint16_t realValue;
        std::uint16_t fValue;
    };
    // Text is read as hex from its third character on. Hex making up the whole rest of the text,
    // up to 32 bits, is taken; anything else gives 0, which is chip byte 0x00 and FValue 0xFFFF.
    // 0x1FF keeps its full inverse 0xFE00 in FValue, while the chip byte is only 0xFF.
    const Case cases[] = {
        {"0xE1", 0xE1, 0xFF1E},
        {"0xe1", 0xE1, 0xFF1E},
        {"0x1FF", 0xFF, 0xFE00},  // only the low byte reaches the chip
        {"$$E1", 0xE1, 0xFF1E},   // the first two characters are never looked at
        {"0x", 0x00, 0xFFFF},
        {"E1", 0x00, 0xFFFF},
        {"", 0x00, 0xFFFF},
        {"0xG1", 0x00, 0xFFFF},
        {"0x-1", 0x00, 0xFFFF},
        {"0x E1", 0x00, 0xFFFF},
        {"0xE1 ", 0x00, 0xFFFF},
        {"0x0000000E1", 0xE1, 0xFF1E},
        {"0x100000000", 0x00, 0xFFFF},  // more than 32 bits
    };
    for (const Case& c : cases) {
        CountingRegister reg(0x5A);
        reg.ChangeValue(c.text);
        EXPECT_EQ(reg.GetRealValue(), c.realValue) << '"' << c.text << '"';
        EXPECT_EQ(reg.FValue, c.fValue) << '"' << c.text << '"';
        // OnChange fires once for each call, even when the text is refused.
        EXPECT_EQ(reg.changes, 1) << '"' << c.text << '"';
    }
}

TEST(RegisterModel, FieldsOfOneRegisterSeeEachOthersChanges) {
    CountingRegister reg(0xFF);
    TBitFieldItem flag("", 0x01, &reg);
    TEnumeratorItem field = bootSize(reg);
    // 0x1E has bit 0 clear and bits 5..4 at 01, so both fields see the edit-box write.
    reg.ChangeValue("0x1E");
    EXPECT_TRUE(flag.GetValue());
    EXPECT_EQ(field.GetValue(), 1);
    field.ChangeValue("2048 words");
    flag.ChangeValue(false);
    // "2048 words" writes 00 to bits 5..4, turning 0x1E into 0x0E. Clearing the flag then sets bit
    // 0 on the chip, giving 0x0F. Three writes give three counts.
    EXPECT_EQ(reg.GetRealValue(), 0x0F);
    EXPECT_EQ(reg.changes, 3);
}
