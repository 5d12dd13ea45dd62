// The start and end that both programs share.
#pragma once

#include <QApplication>

#include "libusb.h"

namespace korvalis {

// Binds libusb before the application object and any window exist, shows
// the main window, runs the event loop and releases the library after the
// main window has closed. `instance` is the window's global name.
template <typename MainWindow>
int runProgram(int argc, char* argv[], MainWindow*& instance) {
    libusb::LoadDLL();
    int result = 0;
    {
        QApplication app(argc, argv);
        MainWindow window;
        instance = &window;
        window.show();
        result = app.exec();
        instance = nullptr;
    }
    libusb::UnloadDLL();
    return result;
}

}  // namespace korvalis
