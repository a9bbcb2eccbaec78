/*
 * Hands the process over to the desktop start-up and returns its exit code.
 */
#include "app/run.h"

int main(int argc, char** argv) { return vornask::run_desktop(argc, argv); }
