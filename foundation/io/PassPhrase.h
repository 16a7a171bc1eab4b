#pragma once

#include <string>

// The pass phrase whose SHA-256 digest encrypts the data files. Both
// programs use the same rule, so each reads the other's files:
//   1. a key file named on the command line (--key-file FILE),
//   2. else a key file named by the environment (NODRIX_KEY_FILE),
//   3. else the built-in pass phrase.
// A key file holds the pass phrase as its bytes; one final line end (LF or
// CR LF) is not part of it.

constexpr const char* kKeyFileEnvironment = "NODRIX_KEY_FILE";

const std::string& BuiltInPassPhrase();

// The pass phrase in a key file. EFOpenError when it cannot be read,
// EFileError when it holds nothing.
std::string ReadPassPhraseFile(const std::string& path);

// The rule above; keyFileOption empty when there is no --key-file,
// keyFileEnvironment null or empty when the variable is unset.
std::string ResolvePassPhrase(const std::string& keyFileOption, const char* keyFileEnvironment);
