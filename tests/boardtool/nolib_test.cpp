/*
 * Checks the window when the USB library cannot be loaded: after a refresh and an arrival
 * callback, and once the arrival timer has stopped, the programmer list is empty and no dialog was
 * asked for.
 */
#include <QListWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include "boardtoolenvironment.h"
#include "boardtoolforms.h"
#include "guitest.h"
#include "libusb.h"

namespace {

TEST(BoardToolWithoutLibrary, OpensWithAnEmptyListAndNoMessage) {
    guitest::app();
    guitest::DialogRecorder dialogs;
    BoardToolEnvironment environment;
    libusb::LoadDLL();
    ASSERT_FALSE(libusb::State().LibUSBLoaded);
    auto forms = createBoardToolForms();
    forms->main.show();
    forms->main.acRefresh->trigger();
    forms->main.WndCallback();
    guitest::waitUntil([&] { return !forms->main.tmArrive->isActive(); });
    EXPECT_EQ(forms->main.lbProgrammer->count(), 0);
    EXPECT_TRUE(dialogs.requests.empty());
}

}  // namespace
