#pragma once

#include <string>

// The folder of the TLS test certificates (ca.pem, server.pem/.key signed by
// it for 127.0.0.1 and localhost, rogue.pem/.key self-signed), made once per
// test program with openssl. Raises std::runtime_error when they cannot be
// made.
const std::string& TestCertificates();
