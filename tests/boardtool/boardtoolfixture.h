// The board tool's forms against a fresh simulated world.
#pragma once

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
};
