// What the window tests share: one application object per process, waiting
// for the event loop, recording the message boxes, a private folder.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <vector>

#include "gui/dialogs.h"
#include "tempdir.h"

namespace guitest {

// The application lives until the process ends: destroying it among the
// other static objects at exit would pull Qt's own state from under it.
inline QApplication& app() {
    static int argc = 1;
    static char name[] = "korvalis-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// Runs the event loop until `done` holds or `limitMs` has passed; tells
// which. The limit only keeps a broken test from hanging.
inline bool waitUntil(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Lets the event loop run for a while, for tests that show that nothing
// more happens.
inline void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Answers every message box with `answer` and keeps what it was asked.
class DialogRecorder {
public:
    explicit DialogRecorder(korvalis::DialogButton answer = korvalis::DialogButton::Ok)
        : previous_(korvalis::setDialogAnswerer([this](const korvalis::DialogRequest& r) {
              requests.push_back(r);
              return answer_;
          })),
          answer_(answer) {}
    ~DialogRecorder() { korvalis::setDialogAnswerer(std::move(previous_)); }
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    void answer(korvalis::DialogButton button) { answer_ = button; }
    std::vector<QString> texts() const {
        std::vector<QString> out;
        for (const auto& r : requests) out.push_back(r.text);
        return out;
    }

    std::vector<korvalis::DialogRequest> requests;

private:
    korvalis::DialogAnswerer previous_;
    korvalis::DialogButton answer_;
};

// The shared temporary folder, with its path as Qt wants it.
class TempDir : public testsupport::TempDir {
public:
    QString qpath() const { return QString::fromStdString(path().string()); }
};

}  // namespace guitest
