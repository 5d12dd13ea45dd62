// The board tool's forms against a fresh simulated world, with a program
// folder of the test's own and every message box recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "forms.h"
#include "guitest.h"
#include "libusb.h"
#include "programdir.h"
#include "world.h"

class BoardToolFixture : public ::testing::Test {
protected:
    void SetUp() override {
        guitest::app();
        libusb::LoadDLL();
        ASSERT_TRUE(libusb::State().LibUSBLoaded);
        korvalis::SetProgramDir(folder.qpath());
    }
    void TearDown() override {
        forms.reset();
        korvalis::SetProgramDir(QString());
    }

    // Creates the forms as the program's start does and shows the window.
    void start() {
        forms = createBoardToolForms();
        forms->main.show();
    }

    TfMain& main() { return forms->main; }

    simusb::World world;
    guitest::TempDir folder;
    guitest::DialogRecorder dialogs;
    std::unique_ptr<BoardToolForms> forms;
};
