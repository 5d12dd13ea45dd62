#include "programmerforms.h"
#include "gui/programmain.h"

int main(int argc, char* argv[]) {
    return korvalis::runProgram(argc, argv, createChipProgrammerForms);
}
