// The started program itself, against the simulated world.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "board/boardprotocol.h"
#include "guitest.h"
#include "world.h"

namespace {

TEST(TessaroProgram, StartsAndListsTheBoardsOfTheWorld) {
    // The application object is set up before the QProcess is used; the started program runs as a
    // separate process.
    guitest::app();
    simusb::World world;
    // The returned id is what world.transfers and the wait below use to find this board's traffic.
    const int id = world.addBootloader(13, 128);
    guitest::TempDir configHome;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // XDG_CONFIG_HOME points at a fresh temporary folder, so the started program reads and writes
    // its settings there and not in the user's own folder.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome.qpath());
    program.setProcessEnvironment(env);
    program.setProgram(QStringLiteral(TESSARO_PATH));
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    // The start-up scan asks every board for its programmer type.
    const bool asked = guitest::waitUntil([&] {
        for (const auto& t : world.transfers(id)) {
            if (t.request == board::FUNC_TYPE) return true;
        }
        return false;
    }, 20000);
    // The program is killed and waited for before the checks, so it has exited whatever they find.
    program.kill();
    program.waitForFinished();
    EXPECT_TRUE(asked);
    // The world counts each library call, so SetDebug must show exactly one.
    EXPECT_EQ(world.apiCalls(simusb::Api::SetDebug), 1u) << "the binding initialised the library once";
}

}  // namespace
