#include "tools/nodrixctl/NodrixCtl.h"

#include <filesystem>
#include <functional>
#include <ostream>

#include "config/Configuration.h"
#include "config/DataFiles.h"
#include "config/DataFolderLock.h"
#include "foundation/io/AtomicFile.h"
#include "foundation/io/FileErrors.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/io/PassPhrase.h"
#include "foundation/json/JSON.h"
#include "foundation/misc/CommandLine.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/misc/TextUtils.h"
#include "switch/ProgrammedSwitchList.h"
#include "switch/SwitchEngine.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

std::string UsageText() {
  return "Usage: nodrixctl [--data-dir <folder>] [--key-file <file>] <command> [arguments]\n"
         "\n"
         "Commands:\n"
         "  decrypt FILE              print the plain content of an encrypted data file\n"
         "  encrypt FILE              store a plain file in the encrypted format, in place\n"
         "  json-check FILE           parse a file (encrypted or plain) and print it indented\n"
         "  config list               list the keys of nodrix.cfg with their types and values\n"
         "  config get KEY            print the value of a key as JSON\n"
         "  config set KEY VALUE      store a JSON value (true, 12, \"text\", {...}, [...])\n"
         "  switches                  list the programmed switches\n"
         "\n"
         "A FILE without \"/\" is taken from the data folder (default " +
         std::string(kDefaultDataDir) +
         ").\n"
         "--key-file (or NODRIX_KEY_FILE) names the pass phrase file, as for the service.\n"
         "Commands that write refuse to run while the service holds the data folder.\n";
}

// Bad arguments, or a file that is missing or not in the expected format.
class EUsageError : public Exception {
 public:
  using Exception::Exception;
};

struct TCtlOptions {
  std::string m_DataDir = kDefaultDataDir;
  std::string m_KeyFile;
  std::vector<std::string> m_Command;  // the command words and their arguments
};

class TNodrixCtl {
 public:
  TNodrixCtl(TCtlOptions options, std::ostream& out)
      : m_Options(std::move(options)), m_Out(out), m_Files(TFileIOManager::Instance()) {
    RegisterDataFiles(m_Files, m_Options.m_DataDir,
                      ResolvePassPhrase(m_Options.m_KeyFile, nullptr));
  }

  void Run() {
    using TArguments = std::vector<std::string>;
    struct TCommand {
      const char* m_Name;
      size_t m_Arguments;
      void (TNodrixCtl::*m_Handler)(const TArguments&);
    };
    static const TCommand kCommands[] = {
        {"decrypt", 1, &TNodrixCtl::Decrypt},      {"encrypt", 1, &TNodrixCtl::Encrypt},
        {"json-check", 1, &TNodrixCtl::JsonCheck}, {"config list", 0, &TNodrixCtl::ConfigList},
        {"config get", 1, &TNodrixCtl::ConfigGet}, {"config set", 2, &TNodrixCtl::ConfigSet},
        {"switches", 0, &TNodrixCtl::Switches},
    };
    // "config" takes a second word: "config list", "config get", "config set".
    const TArguments& words = m_Options.m_Command;
    const size_t nameWords = words[0] == "config" && words.size() > 1 ? 2 : 1;
    const std::string name = nameWords == 2 ? words[0] + " " + words[1] : words[0];
    const TArguments arguments(words.begin() + static_cast<std::ptrdiff_t>(nameWords), words.end());
    for (const TCommand& command : kCommands) {
      if (name != command.m_Name) {
        continue;
      }
      if (arguments.size() != command.m_Arguments) {
        throw EUsageError(name + " takes " + std::to_string(command.m_Arguments) +
                          (command.m_Arguments == 1 ? " argument" : " arguments"));
      }
      (this->*command.m_Handler)(arguments);
      return;
    }
    throw EUsageError("unknown command \"" + name + "\"");
  }

 private:
  std::string Resolve(const std::string& file) const {
    return file.find('/') == std::string::npos ? m_Options.m_DataDir + file : file;
  }

  // Held until the command ends, so the service cannot start meanwhile.
  void LockDataFolder() {
    if (!std::filesystem::is_directory(m_Options.m_DataDir)) {
      throw EUsageError("the data folder " + m_Options.m_DataDir + " does not exist");
    }
    if (!m_FolderLock.TryAcquire()) {
      throw Exception("the service is running on " + m_Options.m_DataDir +
                      "; stop it before changing its files");
    }
  }

  void Decrypt(const std::vector<std::string>& arguments) {
    const std::string path = Resolve(arguments[0]);
    const std::string bytes = ReadWholeFile(path);
    if (!TFileIOManager::IsEncryptedFormat(bytes)) {
      throw EUsageError("\"" + path + "\" is not an encrypted data file");
    }
    m_Out << m_Files.DecryptContent(bytes);
  }

  void Encrypt(const std::vector<std::string>& arguments) {
    const std::string path = Resolve(arguments[0]);
    LockDataFolder();
    const std::string bytes = ReadWholeFile(path);
    if (TFileIOManager::IsEncryptedFormat(bytes)) {
      throw EUsageError("\"" + path + "\" is already encrypted");
    }
    ReplaceFileAtomically(path, m_Files.EncryptContent(bytes));
  }

  void JsonCheck(const std::vector<std::string>& arguments) {
    const std::string path = Resolve(arguments[0]);
    m_Out << ParseJSON(m_Files.LoadContent(path), "\"" + path + "\" is not valid JSON: ")
                 ->ToString(true)
          << "\n";
  }

  static TJSONObjectPtr ParseJSON(const std::string& text, const std::string& errorPrefix) {
    try {
      return TJSONObject::Parse(text);
    } catch (const std::exception& e) {
      throw EUsageError(errorPrefix + e.what());
    }
  }

  std::string ConfigPath() const { return m_Options.m_DataDir + kMainConfigFile; }

  // The store of nodrix.cfg; a missing file is an error unless an empty store will do.
  void LoadConfiguration(bool missingIsEmpty) {
    const std::string path = ConfigPath();
    if (!std::filesystem::exists(path)) {
      if (missingIsEmpty) {
        return;
      }
      throw EUsageError("no configuration file " + path);
    }
    if (!m_Config.LoadFromFile(path)) {
      throw EUsageError("\"" + path + "\" is not a readable configuration file");
    }
  }

  static std::string TypeName(const TJSONObject& value) {
    switch (value.JSONType()) {
      case TJSONType::jtBoolean:
        return "boolean";
      case TJSONType::jtNumber:
        return "int64";
      case TJSONType::jtDateTime:
        return "date-time";
      case TJSONType::jtString:
        return "text";
      default:
        return "json";
    }
  }

  void ConfigList(const std::vector<std::string>&) {
    LoadConfiguration(false);
    for (const std::string& key : m_Config.Keys()) {
      const TJSONObjectPtr value = m_Config.GetValueJSON(key);
      std::string text =
          value->IsDateTime() ? FormatISODateTime(value->AsDateTime()) : value->Serialize();
      if (text.size() > 70) {
        text = text.substr(0, 67) + "...";
      }
      m_Out << key << " (" << TypeName(*value) << "): " << text << "\n";
    }
  }

  void ConfigGet(const std::vector<std::string>& arguments) {
    LoadConfiguration(false);
    if (!m_Config.HasValue(arguments[0])) {
      throw EUsageError("no key \"" + arguments[0] + "\" in " + ConfigPath());
    }
    m_Out << m_Config.GetValueJSON(arguments[0])->ToString(true) << "\n";
  }

  void ConfigSet(const std::vector<std::string>& arguments) {
    const std::string& key = arguments[0];
    TJSONObjectPtr value = ParseJSON(arguments[1], "the value is not JSON: ");
    LockDataFolder();
    LoadConfiguration(true);
    switch (value->JSONType()) {
      case TJSONType::jtBoolean:
        m_Config.SetValueBoolean(key, value->AsBoolean());
        break;
      case TJSONType::jtNumber:
        if (value->AsFloat() != static_cast<double>(value->AsNumber())) {
          throw EUsageError("numbers in the configuration are whole numbers");
        }
        m_Config.SetValueInt64(key, value->AsNumber());
        break;
      case TJSONType::jtDateTime:
        m_Config.SetValueDateTime(key, value->AsDateTime());
        break;
      case TJSONType::jtString:
        m_Config.SetValueString(key, value->AsString());
        break;
      case TJSONType::jtObject:
      case TJSONType::jtArray:
        m_Config.SetValueJSON(key, std::move(value));
        break;
      case TJSONType::jtNull:
        throw EUsageError("null cannot be stored");
    }
    m_Config.SaveToFile(ConfigPath());
  }

  // One line a switch: "[4] Night: shutdown; days of week Monday, Friday; Time=19:30:00".
  void Switches(const std::vector<std::string>&) {
    LoadConfiguration(false);
    TJSONObjectPtr data = m_Config.GetValueJSON(TSwitchEngine::kSwitchDataKey);
    if (!data) {
      m_Out << "No switches.\n";
      return;
    }
    TProgrammedSwitchList switches;
    try {
      switches.LoadFromJSON(*data);
    } catch (const std::exception& e) {
      throw EUsageError(std::string("the switch list cannot be read: ") + e.what());
    }
    for (int i = 0; i < switches.GetCount(); ++i) {
      m_Out << SwitchLine(*switches.GetItem(i)) << "\n";
    }
  }

  static std::string PeriodText(const TSwitchPeriod& period) {
    auto date = [](TDateTime value) {
      return value == 0 ? std::string("...") : FormatISODate(value);
    };
    switch (period.GetType()) {
      case TSwitchPeriodType::spAlways:
        return "always";
      case TSwitchPeriodType::spSpecificDate:
        return "on " + date(period.GetStartDate());
      case TSwitchPeriodType::spDatePeriod:
        return "from " + date(period.GetStartDate()) + " to " + date(period.GetEndDate());
      case TSwitchPeriodType::spWeekdays:
        break;
    }
    std::vector<std::string> days;
    for (int day = 1; day <= 7; ++day) {
      if (period.GetDaysOfWeek().Contains(day)) {
        days.push_back(DayOfWeekName(day));
      }
    }
    return "days of week " + (days.empty() ? std::string("(none)") : JoinStrings(days, ", "));
  }

  static std::string SwitchLine(const TProgrammedSwitch& item) {
    std::string line = '[' + std::to_string(item.GetId()) + "] " + item.GetName() + ": " +
                       SwitchActionName(item.GetAction()) + "; " + PeriodText(item.GetPeriod()) +
                       "; " + item.GetCondition().Describe();
    if (item.IsPaused()) {
      line += "; paused";
    }
    if (item.IsSynchronized()) {
      line += "; synchronized";
    }
    if (item.GetLastActivation() != 0) {
      line += "; last fired " + FormatISODateTime(item.GetLastActivation());
    }
    return line;
  }

  const TCtlOptions m_Options;
  std::ostream& m_Out;
  TFileIOManager& m_Files;
  TConfigurationFile m_Config;
  TDataFolderLock m_FolderLock{m_Options.m_DataDir};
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
    out << UsageText();
    return 0;
  }
  TCtlOptions options;
  std::string error;
  if (!ParseArguments(arguments, keyFileEnvironment, options, error)) {
    err << "nodrixctl: " << error << "\n\n" << UsageText();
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
