/*
 * Passes the command line and fMain to korvalis::runProgram and returns its result.
 */
#include "mainwindow.h"
#include "programmain.h"

int main(int argc, char* argv[]) { return korvalis::runProgram(argc, argv, fMain); }
