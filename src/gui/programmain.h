// The start and end that both programs share.
#pragma once

#include <QApplication>

#include "libusb.h"

namespace korvalis {

// Binds libusb before the application object and any window exist, creates
// the program's forms (`createForms` returns an object that owns them and
// names the main window `main`), shows the main window, runs the event loop
// and releases the library after the main window has closed and the forms
// are gone.
template <typename CreateForms>
int runProgram(int argc, char* argv[], CreateForms&& createForms) {
    libusb::LoadDLL();
    int result = 0;
    {
        QApplication app(argc, argv);
        auto forms = createForms();
        forms->main.show();
        result = app.exec();
    }
    libusb::UnloadDLL();
    return result;
}

}  // namespace korvalis
