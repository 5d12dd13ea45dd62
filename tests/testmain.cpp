// The main of every test binary: tests never need a display. The offscreen
// screen is a small desktop one, 1024 x 768, on which both main windows fit
// as designed.
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // A bare "offscreen", as shells and CI runners often export, still gets
    // the test screen; any other platform or option the user chose stands.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || std::strcmp(platform, "offscreen") == 0)
        setenv("QT_QPA_PLATFORM", "offscreen:configfile=" KORVALIS_TEST_SCREEN, 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
