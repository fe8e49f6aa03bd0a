/*
 * Runs cliMain on the system clock and exits with its result.
 */
#include "cli/cli_main.h"

int main(int argc, char** argv)
{
    return zel::cli::cliMain(argc, argv, zel::systemClock());
}
