/*
 * Hands the command line to RunNodrix and returns its result as the exit code.
 */
#include "service/Program.h"

int main(int argc, char** argv) {
  return RunNodrix(argc, argv);
}
