#include "programmain.h"
#include "programmerwindow.h"

int main(int argc, char* argv[]) { return korvalis::runProgram(argc, argv, fProgrammer); }
