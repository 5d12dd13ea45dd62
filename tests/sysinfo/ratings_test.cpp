/*
 * Tests the memory, disk and processor rating formulas and the texts built from them, under a
 * German locale so that the decimal comma shows which separator is used. The formulas are checked
 * as plain numbers, and the texts as whole strings including blanks and units.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "sysinfo/ubenchmark.h"

namespace {

// A German desktop, so that the texts show which separator they use. Qt
// reads the locale once, before the first test.
class GermanLocale : public ::testing::Environment {
public:
    // Sets LC_ALL before the first test, because Qt reads the locale only once.
    void SetUp() override { setenv("LC_ALL", "de_DE.UTF-8", 1); }
};
// gtest takes ownership of the environment; registering it during static initialization puts it in
// place before RUN_ALL_TESTS.
const ::testing::Environment* const kLocale = ::testing::AddGlobalTestEnvironment(new GermanLocale);

struct RatingCase {
    const char* name;
    long double (*rating)(long double, long double);
    long double a, b, expected;
};

void PrintTo(const RatingCase& c, std::ostream* os) { *os << c.name; }

// Fits the one-argument memory rating to the two-argument shape and ignores the second value.
long double memory(long double a, long double) { return korvalis::GetMemoryRating(a); }

class Rating : public ::testing::TestWithParam<RatingCase> {};

TEST_P(Rating, FollowsItsFormula) {
    const RatingCase& c = GetParam();
    EXPECT_NEAR(static_cast<double>(c.rating(c.a, c.b)), static_cast<double>(c.expected), 1e-12)
        << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Formulas, Rating,
    ::testing::Values(
        RatingCase{"memory 5000", memory, 5000, 0, 1},
        RatingCase{"memory 12500", memory, 12500, 0, 2.5L},
        RatingCase{"disk 400/15", korvalis::GetHarddiskRating, 400, 15, 1},
        RatingCase{"disk read only", korvalis::GetHarddiskRating, 800, 0, 1},
        RatingCase{"disk write only", korvalis::GetHarddiskRating, 0, 45, 1.5L},
        RatingCase{"processor whetstone", korvalis::GetProcessorRating, 1000000, 0, 0.2L},
        RatingCase{"processor dhrystone", korvalis::GetProcessorRating, 0, 1, 1.904L},
        RatingCase{"processor both", korvalis::GetProcessorRating, 2000000, 2, 4.208L}));

// Made when the test runs, after the locale is set.
struct TextCase {
    // Lambdas with no captures convert to this pointer, so each text is built when the test runs
    // rather than when the case is made.
    std::string (*text)();
    const char* expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.expected << '"'; }

class RatingText : public ::testing::TestWithParam<TextCase> {};

TEST_P(RatingText, HasItsBlanksAndTheUsersSeparator) {
    EXPECT_EQ(GetParam().text(), GetParam().expected);
}

// 1234.56 / 5000 is about 0.247, shown as "0,2". Above 10000, KWIPS switch to WMIPS, so 10001
// becomes 10,0. With 400 ms, 400/200 = 2 gives 2 x 1.904 + 250000/5,000,000 = 3.858, shown as
// "3,9".
INSTANTIATE_TEST_SUITE_P(
    Labels, RatingText,
    ::testing::Values(
        TextCase{[] { return korvalis::MemoryRatingText(5000); }, "1,0 (5000,0Mb/s)"},
        TextCase{[] { return korvalis::MemoryRatingText(1234.56L); }, "0,2 (1234,6Mb/s)"},
        TextCase{[] { return korvalis::HarddiskRatingText(400, 15); },
                 "1,0 (400,0 Mb/s,15,0 Mb/s)"},
        TextCase{[] { return korvalis::HarddiskRatingText(0, 0); }, "0,0 (0,0 Mb/s,0,0 Mb/s)"},
        // 10000 KWIPS is still shown in KWIPS; the rating takes the
        // Dhrystone time per thousand passes (200 ms / 200).
        TextCase{[] { return korvalis::ProcessorRatingText(10000, 200); },
                 "1,9 (10000,0 WKIPS,200ms)"},
        TextCase{[] { return korvalis::ProcessorRatingText(10001, 200); },
                 "1,9 (10,0 WMIPS,200ms)"},
        TextCase{[] { return korvalis::ProcessorRatingText(250000, 400); },
                 "3,9 (250,0 WMIPS,400ms)"},
        TextCase{[] { return korvalis::ProcessorRatingText(0, 0); }, "0,0 (0,0 WKIPS,0ms)"}));

// Shows no thousands grouping, rounding up to 1,0 from 0.96, and a kept minus sign.
TEST(OneDecimal, RoundsToOneDecimalWithoutGrouping) {
    EXPECT_EQ(korvalis::FormatOneDecimal(1234567.26L), "1234567,3");
    EXPECT_EQ(korvalis::FormatOneDecimal(0.96L), "1,0");
    EXPECT_EQ(korvalis::FormatOneDecimal(-2.5L), "-2,5");
}

}  // namespace
