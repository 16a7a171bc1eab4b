/*
 * Makes the certificate folder once per process: a function-local static temporary folder is
 * filled by the make_test_certs.sh script. The script's success is cached, so after one failure
 * every call throws.
 */
#include "tests/support/TestCertificates.h"

#include <cstdlib>
#include <stdexcept>

#include "tests/support/TempDir.h"

const std::string& TestCertificates() {
  // Removed with its files when the test program ends.
  static const TTempDir folder;
  static const bool made = [] {
    const std::string command =
        std::string(TEST_SUPPORT_DATA) + "/make_test_certs.sh '" + folder.Path() + "'";
    return std::system(command.c_str()) == 0;
  }();
  if (!made) {
    throw std::runtime_error("Could not make the test certificates");
  }
  return folder.Path();
}
