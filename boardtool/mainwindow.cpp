#include "mainwindow.h"

TfMain* fMain = nullptr;

TfMain::TfMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("Korvalis Tool"));
    resize(640, 480);
}
