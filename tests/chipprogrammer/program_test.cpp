// The started program itself, against the simulated world.
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include "guitest.h"
#include "world.h"

namespace {

TEST(VarnholtProgram, StartsFindsTheProgrammerAndReadsTheTargetsSignature) {
    guitest::app();
    simusb::World world;
    const int id = world.addProgrammer();
    // The program keeps its settings in a folder of the test's own.
    guitest::TempDir home;
    QProcess program;
    program.setProgram(QStringLiteral(VARNHOLT_PATH));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.qpath());
    program.setProcessEnvironment(env);
    program.start();
    ASSERT_TRUE(program.waitForStarted());
    // The probe of the started program reads the third signature byte once
    // it has found a speed at which the target answers.
    const bool probed = guitest::waitUntil([&] {
        for (const auto& t : world.transfers(id)) {
            if (t.request == 3 && t.value == 0x30 && t.index == 2) return true;
        }
        return false;
    }, 20000);
    program.kill();
    program.waitForFinished();
    EXPECT_TRUE(probed);
}

}  // namespace
