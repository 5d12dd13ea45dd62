// A program's forms against a fresh simulated world, with a program folder
// of the test's own and every message box recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "guitest.h"
#include "libusb.h"
#include "platform/programdir.h"
#include "world.h"

namespace guitest {

template <typename Forms>
class SimWindowFixture : public ::testing::Test {
protected:
    explicit SimWindowFixture(korvalis::DialogButton answer = korvalis::DialogButton::Ok)
        : dialogs(answer) {}

    void SetUp() override {
        app();
        libusb::LoadDLL();
        ASSERT_TRUE(libusb::State().LibUSBLoaded);
        korvalis::SetProgramDir(folder.qpath());
    }
    void TearDown() override {
        forms.reset();
        korvalis::SetProgramDir(QString());
    }

    simusb::World world;
    TempDir folder;
    DialogRecorder dialogs;
    std::unique_ptr<Forms> forms;
};

}  // namespace guitest
