// The main of every test binary: tests never need a display. The offscreen
// screen is a small desktop one, 1024 x 768, on which both main windows fit
// as designed.
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" KORVALIS_TEST_SCREEN, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
