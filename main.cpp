/*
 * Passes the command line to hd::run_main and makes its result the exit code.
 */
#include "shell/startup.h"

int main(int argc, char** argv) {
    return hd::run_main(argc, argv);
}
