/*
 * Resolves the pass phrase from a key file named on the command line, else from a key file named
 * by the environment, else from the built-in phrase. Reading a key file strips one final line end
 * and refuses content that is then empty.
 */
#include "foundation/io/PassPhrase.h"

#include "foundation/io/AtomicFile.h"
#include "foundation/io/FileErrors.h"

// The function-local static is built once, on the first call, and returned by reference, so every
// caller sees the same string.
const std::string& BuiltInPassPhrase() {
  // 135 characters; changing it makes every existing installation's files
  // unreadable.
  static const std::string phrase =
      "Vantiro Nodrix keeps its switches safe: 7 green lamps, 3 brass keys & a "
      "quiet clock at 04:15 - who reads this, powers the night down #8";
  return phrase;
}

std::string ReadPassPhraseFile(const std::string& path) {
  std::string phrase = ReadWholeFile(path);
  // Only one LF, together with a CR right before it, is dropped; a lone CR stays part of the
  // phrase.
  if (!phrase.empty() && phrase.back() == '\n') {
    phrase.pop_back();
    if (!phrase.empty() && phrase.back() == '\r') {
      phrase.pop_back();
    }
  }
  if (phrase.empty()) {
    throw EFileError("Key file \"" + path + "\" holds no pass phrase");
  }
  return phrase;
}

std::string ResolvePassPhrase(const std::string& keyFileOption, const char* keyFileEnvironment) {
  if (!keyFileOption.empty()) {
    return ReadPassPhraseFile(keyFileOption);
  }
  // A variable that is set but empty counts as unset.
  if (keyFileEnvironment != nullptr && *keyFileEnvironment != '\0') {
    return ReadPassPhraseFile(keyFileEnvironment);
  }
  return BuiltInPassPhrase();
}
