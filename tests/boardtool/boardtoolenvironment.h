// What every test that creates the board tool's forms sets up around them.
#pragma once

#include "fakeclock.h"
#include "guitest.h"
#include "scopedenv.h"

struct BoardToolEnvironment {
    // The user's settings land here, never in the real home.
    guitest::TempDir configHome;
    testsupport::ScopedEnv xdgConfig{"XDG_CONFIG_HOME", configHome.path().string()};
    // The info dialog's clock measurement, made at start-up, reads this one.
    sysinfotest::FakeClock clock;
};

