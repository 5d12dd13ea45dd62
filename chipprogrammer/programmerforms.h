// The chip programmer's forms, created in the order of the program's start
// and living until it ends.
#pragma once

#include <memory>

#include "changebits.h"
#include "programmerwindow.h"

struct ChipProgrammerForms {
    // Creating the main window runs its start-up, discovery included.
    TfProgrammer main;
    // The fuse and lock-bit editor fChangeBits.
    TfChangeBits changeBits;
};

inline std::unique_ptr<ChipProgrammerForms> createChipProgrammerForms() {
    auto forms = std::make_unique<ChipProgrammerForms>();
    forms->main.setBitsEditor(&forms->changeBits);
    return forms;
}
