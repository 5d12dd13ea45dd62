#include "programmerwindow.h"

TfProgrammer* fProgrammer = nullptr;

TfProgrammer::TfProgrammer(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("fProgrammer"));
    setWindowTitle(QStringLiteral("Korvalis Tool Programmer"));
    resize(640, 480);
    fProgrammer = this;
}

TfProgrammer::~TfProgrammer() {
    if (fProgrammer == this) fProgrammer = nullptr;
}
