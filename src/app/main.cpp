/*
 * Hands the command line to ProgramMain and returns its exit code.
 */
#include "app/ProgramMain.h"

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
