/*
 * Passes the arguments after the program name, three environment values and the standard streams
 * to RunNodrixCtl and returns its result.
 */
#include <cstdlib>
#include <iostream>

#include "foundation/io/PassPhrase.h"
#include "tools/nodrixctl/NodrixCtl.h"

int main(int argc, char** argv) {
  return RunNodrixCtl(std::vector<std::string>(argv + 1, argv + argc),
                      {std::getenv(kKeyFileEnvironment), std::getenv(kUrlEnvironment),
                       std::getenv(kTokenEnvironment)},
                      std::cin, std::cout, std::cerr);
}
