#include <memory>

#include "programmain.h"
#include "programmerwindow.h"

namespace {

// The chip programmer's forms, in the order of the program's start.
struct ChipProgrammerForms {
    TfProgrammer main;
};

}  // namespace

int main(int argc, char* argv[]) {
    return korvalis::runProgram(argc, argv, [] { return std::make_unique<ChipProgrammerForms>(); });
}
