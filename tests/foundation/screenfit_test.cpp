// Stored window bounds kept on a screen: the rule on plain rectangles, with
// screens made up by the test, and on a window on the offscreen screen.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <vector>

#include "gui/screenfit.h"
#include "guitest.h"

namespace {

using korvalis::WindowBounds;

// A small screen with a panel along its top, and a larger one to its right.
const QRect kLeftScreen(0, 32, 1024, 736);
// The left screen's usable area runs from y 32 to 768. The right screen spans x 1024 to 2304 and y
// 0 to 1024.
const QRect kRightScreen(1024, 0, 1280, 1024);

// A minimum given as {} is a default QSize, so no minimum is set.
struct FitCase {
    const char* name;
    WindowBounds wanted;
    std::vector<QRect> screens;
    QSize minimum;
    QRect expected;
};

// This makes gtest print the case name in failures instead of the bytes of the struct.
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

// Each row gives the stored bounds, the screens, the window's minimum size and the rectangle
// fitOnScreens must return.
class FitOnScreens : public ::testing::TestWithParam<FitCase> {};

// A window that fits stays where it is. Otherwise it is shrunk to the screen it belongs to and
// slid inside it, with x and y kept where they already fit.
TEST_P(FitOnScreens, GivesTheBoundsOnTheScreenTheyBelongTo) {
    const FitCase& c = GetParam();
    const QRect fitted = korvalis::fitOnScreens(c.wanted, c.screens, c.minimum);
    EXPECT_EQ(fitted, c.expected);
}

const std::vector<QRect> kOne{kLeftScreen};
const std::vector<QRect> kTwo{kLeftScreen, kRightScreen};

// Traced rows: too_far_right gives x 1024-600=424, and too_far_down gives y 768-400=368.
// int_max_corner_on_two goes to the nearest screen, the right one, at 2304-600=1704 and
// 1024-400=624. In between_mostly_on_the_second, 476 of the 600 pixels lie on the right screen, so
// x becomes 1024. In as_near_to_both, both screens are 412 away and the first one wins, giving
// 1024-200=824. With no screens, coordinates are clamped to ±2^24 and the size to at least 1. The
// lambda uses each name as the test's name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, FitOnScreens,
    ::testing::Values(
        FitCase{"fits", {100, 50, 600, 400}, kOne, {}, {100, 50, 600, 400}},
        FitCase{"fits_exactly", {0, 32, 1024, 736}, kOne, {}, {0, 32, 1024, 736}},
        FitCase{"too_far_right", {900, 50, 600, 400}, kOne, {}, {424, 50, 600, 400}},
        FitCase{"too_far_left", {-300, 50, 600, 400}, kOne, {}, {0, 50, 600, 400}},
        FitCase{"under_the_panel", {100, 10, 600, 400}, kOne, {}, {100, 32, 600, 400}},
        FitCase{"too_far_down", {100, 700, 600, 400}, kOne, {}, {100, 368, 600, 400}},
        FitCase{"too_wide", {100, 50, 2000, 400}, kOne, {}, {0, 50, 1024, 400}},
        FitCase{"too_high", {100, 50, 600, 99999}, kOne, {}, {100, 32, 600, 736}},
        FitCase{"left_99999", {99999, 109, 653, 487}, kOne, {}, {371, 109, 653, 487}},
        FitCase{"all_int_max", {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, kOne, {}, kLeftScreen},
        FitCase{"all_int_min", {INT_MIN, INT_MIN, INT_MIN, INT_MIN}, kOne, {}, {0, 32, 1, 1}},
        FitCase{"far_up_left", {-99999, -99999, 653, 487}, kOne, {}, {0, 32, 653, 487}},
        FitCase{
            "int_max_corner_on_two", {INT_MAX, INT_MAX, 600, 400}, kTwo, {}, {1704, 624, 600, 400}},
        FitCase{"negative_size_takes_the_minimum",
                {100, 50, -5, -99999},
                kOne,
                {300, 200},
                {100, 50, 300, 200}},
        FitCase{"minimum_wider_than_the_screen",
                {100, 50, 600, 400},
                kOne,
                {1200, 100},
                {0, 50, 1200, 400}},
        FitCase{
            "stays_on_the_second_screen", {1500, 100, 600, 400}, kTwo, {}, {1500, 100, 600, 400}},
        FitCase{"too_large_for_the_first_fits_the_second",
                {1100, 10, 1200, 1000},
                kTwo,
                {},
                {1100, 10, 1200, 1000}},
        FitCase{
            "between_mostly_on_the_second", {900, 100, 600, 400}, kTwo, {}, {1024, 100, 600, 400}},
        FitCase{
            "between_mostly_on_the_first", {700, 100, 600, 400}, kTwo, {}, {424, 100, 600, 400}},
        FitCase{"beside_both_nearest_is_the_second",
                {3000, 100, 600, 400},
                kTwo,
                {},
                {1704, 100, 600, 400}},
        FitCase{"under_the_first_only", {100, 900, 300, 200}, kTwo, {}, {100, 568, 300, 200}},
        FitCase{"as_near_to_both_takes_the_first",
                {1436, 100, 200, 100},
                {{0, 0, 1024, 768}, {2048, 0, 1024, 768}},
                {},
                {824, 100, 200, 100}},
        FitCase{"no_screens_keeps_it", {-20, 30, 640, 480}, {}, {}, {-20, 30, 640, 480}},
        FitCase{"no_screens_bounds_the_absurd",
                {INT_MAX, INT_MIN, INT_MAX, -3},
                {},
                {},
                {1 << 24, -(1 << 24), 1 << 24, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The divider is kept between firstLeast and room minus secondLeast, for example 649-110=539. When
// the room holds less than both minima together (150 < 74+110), the first pane keeps its minimum,
// 74. Negative minima put no limit on it, so 5 stays 5.
TEST(FitDivider, KeepsBothPanesAtLeastTheirLeast) {
    struct Case {
        int wanted, room, firstLeast, secondLeast, expected;
    };
    const Case cases[] = {
        {233, 649, 74, 110, 233},      // where it was
        {539, 649, 74, 110, 539},      // the second pane at its least
        {540, 649, 74, 110, 539},
        {INT_MAX, 649, 74, 110, 539},
        {74, 649, 74, 110, 74},
        {0, 649, 74, 110, 74},
        {INT_MIN, 649, 74, 110, 74},
        {300, 150, 74, 110, 74},       // too little room: the first keeps its least
        {300, 0, 74, 110, 74},
        {5, 649, -10, -10, 5},
        {INT_MAX, INT_MAX, 0, INT_MAX, 0},
    };
    // Each failure streams the wanted position and the room, which identifies the row.
    for (const Case& c : cases) {
        EXPECT_EQ(korvalis::fitDivider(c.wanted, c.room, c.firstLeast, c.secondLeast), c.expected)
            << c.wanted << " in " << c.room;
    }
}

// The offscreen screen gives every window a frame; stored bounds of a window
// that fits come back as they were, and a frame that would leave the screen
// is moved onto it when the window is first shown.
class PlaceOnScreen : public ::testing::Test {
protected:
    // Runs before any widget in the test is made.
    void SetUp() override { guitest::app(); }

    // This is the area left after whatever the platform reserves, and it is the area the frames
    // are checked against.
    QRect screen() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // contains() with a rectangle requires the whole frame, edges included, to lie inside the
    // screen.
    static void expectOnScreen(const QRect& outer, const QRect& screen) {
        EXPECT_TRUE(screen.contains(outer)) << "frame " << outer.x() << "," << outer.y() << " "
                                            << outer.width() << "x" << outer.height();
    }
};

TEST_F(PlaceOnScreen, FittingBoundsAreAppliedAsStoredInTheProgramsOwnSense) {
    QWidget framed;
    // With Frame, the stored corner is the frame's top-left corner, which pos() reports. With
    // Inner, it is the corner of the client area, which geometry() reports.
    korvalis::placeOnScreen(framed, {40, 30, 300, 200}, korvalis::BoundsOrigin::Frame);
    framed.show();
    EXPECT_EQ(framed.pos(), QPoint(40, 30));
    EXPECT_EQ(framed.size(), QSize(300, 200));

    QWidget inner;
    korvalis::placeOnScreen(inner, {40, 30, 300, 200}, korvalis::BoundsOrigin::Inner);
    inner.show();
    EXPECT_EQ(inner.geometry(), QRect(40, 30, 300, 200));
}

TEST_F(PlaceOnScreen, ANegativeSizeGivesTheWindowsSmallestAndKeepsItOnTheScreen) {
    QWidget window;
    window.setMinimumSize(250, 150);
    // The negative size gives way to the widget's minimum of 250x150. The INT_MAX x is pulled in
    // until the frame's right edge meets the screen's right edge, and y, which fits, is kept.
    korvalis::placeOnScreen(window, {INT_MAX, 40, -5, -99999}, korvalis::BoundsOrigin::Frame);
    window.show();
    EXPECT_EQ(window.size(), QSize(250, 150));
    EXPECT_EQ(window.frameGeometry().right(), screen().right());
    EXPECT_EQ(window.pos().y(), 40);
}

TEST_F(PlaceOnScreen, AFrameThatWouldLeaveTheScreenIsMovedOntoItWhenFirstShown) {
    // The area is read once; every case is placed relative to it.
    const QRect area = screen();
    struct Case {
        const char* name;
        WindowBounds wanted;
        korvalis::BoundsOrigin origin;
    };
    // An inner corner at the screen corner would leave the title bar above the screen. The other
    // cases start on or past the edges, up to the absurd one.
    const Case cases[] = {
        {"inner corner at the screen's corner",
         {area.x(), area.y(), 300, 200},
         korvalis::BoundsOrigin::Inner},
        {"frame at the right edge",
         {area.right() - 299, area.y() + 10, 300, 200},
         korvalis::BoundsOrigin::Frame},
        {"as large as the screen",
         {area.x(), area.y(), area.width(), area.height()},
         korvalis::BoundsOrigin::Frame},
        {"absurd", {INT_MAX, INT_MIN, INT_MAX, INT_MAX}, korvalis::BoundsOrigin::Inner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        korvalis::placeOnScreen(window, c.wanted, c.origin);
        window.show();
        // The check only means something if the offscreen platform really adds a frame, which
        // would make the frame differ from the inner geometry.
        ASSERT_NE(window.frameGeometry(), window.geometry()) << "the platform draws a frame";
        expectOnScreen(window.frameGeometry(), area);
    }
}

}  // namespace
