/*
 * Gets reference OAuth values from an external Python script. The inputs go as one JSON object
 * into a file in a temporary folder, and the script reads that file on standard input. Its
 * standard output is read whole and parsed for base_string and signature.
 */
#include "twitter/OAuthReference.h"

#include <cstdio>
#include <stdexcept>

#include "foundation/json/JSON.h"
#include "tests/support/TempDir.h"

TOAuthReference ComputeOAuthReference(const std::string& method, const std::string& url,
                                      const std::string& authorization,
                                      const std::string& consumerSecret,
                                      const std::string& tokenSecret) {
  TJSONObjectPtr input = TJSONObject::CreateObject();
  input->SetValueString("method", method);
  input->SetValueString("url", url);
  input->SetValueString("authorization", authorization);
  input->SetValueString("consumer_secret", consumerSecret);
  input->SetValueString("token_secret", tokenSecret);
  TTempDir dir;
  const std::string inputPath = dir.File("request.json");
  WriteFileText(inputPath, input->Serialize());
  // popen runs this text through the shell, which is what makes the "<" redirection work.
  const std::string command =
      std::string(SYSTEM_PYTHON) + " " + OAUTH_REFERENCE_SCRIPT + " < " + inputPath;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    throw std::runtime_error("Cannot run " + command);
  }
  std::string output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, n);
  }
  // A nonzero exit status throws, even if the script printed output.
  if (pclose(pipe) != 0) {
    throw std::runtime_error("The reference failed: " + command);
  }
  TJSONObjectPtr answer = TJSONObject::Parse(output);
  return {answer->GetValueString("base_string"), answer->GetValueString("signature")};
}
