#include "tools/nodrixctl/NodrixCtl.h"

#include <functional>
#include <map>
#include <ostream>

#include "config/DataFiles.h"
#include "foundation/io/AtomicFile.h"
#include "foundation/io/FileErrors.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/io/PassPhrase.h"
#include "foundation/json/JSON.h"
#include "foundation/misc/CommandLine.h"
#include "foundation/misc/TextUtils.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "Usage: nodrixctl [--data-dir <folder>] [--key-file <file>] <command> [arguments]\n"
    "\n"
    "Commands:\n"
    "  decrypt FILE      print the plain content of an encrypted data file\n"
    "  encrypt FILE      store a plain file in the encrypted format, in place\n"
    "  json-check FILE   parse a file (encrypted or plain) and print it indented\n"
    "\n"
    "A FILE without \"/\" is taken from the data folder (default "
    "/var/lib/vantiro-nodrix/).\n"
    "--key-file (or NODRIX_KEY_FILE) names the pass phrase file, as for the service.\n";

// A failure the user caused: a missing file, a file in the wrong format.
class EUsageError : public Exception {
 public:
  using Exception::Exception;
};

struct TCtlOptions {
  std::string m_DataDir = kDefaultDataDir;
  std::string m_KeyFile;
  std::vector<std::string> m_Command;  // the command and its arguments
};

class TNodrixCtl {
 public:
  TNodrixCtl(TCtlOptions options, std::ostream& out)
      : m_Options(std::move(options)), m_Out(out) {
    RegisterDataFiles(m_Files, m_Options.m_DataDir, ResolvePassPhrase(m_Options.m_KeyFile, nullptr));
  }

  void Run() {
    static const std::map<std::string, std::function<void(TNodrixCtl&, const std::string&)>>
        commands = {{"decrypt", &TNodrixCtl::Decrypt},
                    {"encrypt", &TNodrixCtl::Encrypt},
                    {"json-check", &TNodrixCtl::JsonCheck}};
    const auto& command = m_Options.m_Command;
    const auto it = commands.find(command.at(0));
    if (it == commands.end()) {
      throw EUsageError("unknown command \"" + command[0] + "\"");
    }
    if (command.size() != 2) {
      throw EUsageError(command[0] + " takes one FILE");
    }
    it->second(*this, Resolve(command[1]));
  }

 private:
  std::string Resolve(const std::string& file) const {
    return file.find('/') == std::string::npos ? m_Options.m_DataDir + file : file;
  }

  void Decrypt(const std::string& path) {
    const std::string bytes = ReadWholeFile(path);
    if (!TFileIOManager::IsEncryptedFormat(bytes)) {
      throw EUsageError("\"" + path + "\" is not an encrypted data file");
    }
    m_Out << m_Files.DecryptContent(bytes);
  }

  void Encrypt(const std::string& path) {
    const std::string bytes = ReadWholeFile(path);
    if (TFileIOManager::IsEncryptedFormat(bytes)) {
      throw EUsageError("\"" + path + "\" is already encrypted");
    }
    ReplaceFileAtomically(path, m_Files.EncryptContent(bytes));
  }

  void JsonCheck(const std::string& path) {
    const std::string text = m_Files.LoadContent(path);
    TJSONObjectPtr value;
    try {
      value = TJSONObject::Parse(text);
    } catch (const std::exception& e) {
      throw EUsageError("\"" + path + "\" is not valid JSON: " + e.what());
    }
    m_Out << value->ToString(true) << "\n";
  }

  const TCtlOptions m_Options;
  std::ostream& m_Out;
  TFileIOManager m_Files;
};

bool ParseArguments(const std::vector<std::string>& arguments, const char* keyFileEnvironment,
                    TCtlOptions& options, std::string& error) {
  if (keyFileEnvironment != nullptr) {
    options.m_KeyFile = keyFileEnvironment;
  }
  for (size_t i = 0; i < arguments.size() && error.empty(); ++i) {
    std::string value;
    if (!options.m_Command.empty()) {
      options.m_Command.push_back(arguments[i]);
    } else if (TakeCommandLineOption(arguments, i, "--data-dir", value, error)) {
      options.m_DataDir = WithTrailingSlash(value);
    } else if (TakeCommandLineOption(arguments, i, "--key-file", value, error)) {
      options.m_KeyFile = value;
    } else if (arguments[i].rfind("--", 0) == 0) {
      error = "unknown option \"" + arguments[i] + "\"";
    } else {
      options.m_Command.push_back(arguments[i]);
    }
  }
  if (error.empty() && options.m_Command.empty()) {
    error = "no command given";
  }
  return error.empty();
}

}  // namespace

int RunNodrixCtl(const std::vector<std::string>& arguments, const char* keyFileEnvironment,
                 std::ostream& out, std::ostream& err) {
  if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
    out << kUsage;
    return 0;
  }
  TCtlOptions options;
  std::string error;
  if (!ParseArguments(arguments, keyFileEnvironment, options, error)) {
    err << "nodrixctl: " << error << "\n\n" << kUsage;
    return kExitUsage;
  }
  try {
    TNodrixCtl(std::move(options), out).Run();
    return 0;
  } catch (const EUsageError& e) {
    err << "nodrixctl: " << e.what() << "\n";
    return kExitUsage;
  } catch (const EFileError& e) {
    // Missing or unreadable files (also the key file) and damaged headers.
    err << "nodrixctl: " << e.what() << "\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    err << "nodrixctl: " << e.what() << "\n";
    return kExitFailure;
  }
}
