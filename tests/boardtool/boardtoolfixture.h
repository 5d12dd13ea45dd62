// The board tool's forms against a fresh simulated world, with a settings
// folder of the test's own and a benchmark clock that does not wait.
#pragma once

#include "boardtoolenvironment.h"
#include "boardtoolforms.h"
#include "simwindowfixture.h"

class BoardToolFixture : public guitest::SimWindowFixture<BoardToolForms> {
protected:
    // Creates the forms as the program's start does and shows the window.
    void start() {
        forms = createBoardToolForms();
        forms->main.show();
    }

    TfMain& main() { return forms->main; }

    BoardToolEnvironment environment;
};
