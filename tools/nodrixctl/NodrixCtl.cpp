/*
 * Implements the nodrixctl command line. Offline commands read or change the files of a data
 * folder; online ones are handed to RunOnlineCommand. RunNodrixCtl answers --help and --version,
 * and ParseArguments merges environment variables and options into TCtlOptions. TNodrixCtl then
 * registers the data files with the resolved pass phrase, and Run looks the command words up in a
 * table and calls the matching handler. Handlers share m_Config, which LoadConfiguration loads on
 * demand, and commands that write hold m_FolderLock until the TNodrixCtl object is gone.
 * Exceptions become a message on err and an exit code.
 */
#include "tools/nodrixctl/NodrixCtl.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <istream>
#include <limits>
#include <optional>
#include <ostream>

#include "config/Configuration.h"
#include "config/DataFiles.h"
#include "config/DataFolderLock.h"
#include "foundation/crypt/TlsCertificate.h"
#include "foundation/eventlog/EventLog.h"
#include "foundation/i18n/DateTimeSettings.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/io/AtomicFile.h"
#include "foundation/io/FileErrors.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/io/PassPhrase.h"
#include "foundation/json/JSON.h"
#include "foundation/misc/CommandLine.h"
#include "foundation/misc/Diagnostics.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/misc/TextUtils.h"
#include "foundation/runtime/TextCase.h"
#include "foundation/runtime/Unicode.h"
#include "switch/ProgrammedSwitchList.h"
#include "switch/SwitchEngine.h"
#include "switch/SwitchSettings.h"
#include "switch/SwitchTexts.h"
#include "tools/nodrixctl/ConfigKeys.h"
#include "tools/nodrixctl/DatabaseCopy.h"
#include "tools/nodrixctl/EventLogListing.h"
#include "tools/nodrixctl/OnlineCommands.h"
#include "tools/nodrixctl/UsageError.h"
#include "users/PasswordHash.h"
#include "webapp/AdminAccount.h"

namespace {

// Exit code for failures that are neither usage nor file errors, such as a copy that does not
// match.
constexpr int kExitFailure = 1;
// Exit code for bad arguments, refused values, and missing or unreadable files.
constexpr int kExitUsage = 2;

// Where the helper keeps the user's date and time notation in helper.cfg.
constexpr const char* kTimeSettingsKey = "time.settings";
// The port the service serves, written to nodrix.cfg at every start.
constexpr const char* kServedPortKey = "web.server.start.port";
// The local administrator's token of the JSON API, in the data folder while
// the service runs.
constexpr const char* kApiTokenFile = "api.token";

// Printed by --help on the output stream, and after a parse error on the error stream.
std::string UsageText() {
  return "Usage: nodrixctl [--data-dir <folder>] [--key-file <file>] [--url URL --token TOKEN]\n"
         "                 <command> [arguments]\n"
         "\n"
         "Commands on the data folder (offline):\n"
         "  decrypt FILE              print the plain content of an encrypted data file\n"
         "  encrypt FILE              store a plain file in the encrypted format, in place\n"
         "  json-check FILE           parse a file (encrypted or plain) and print it indented\n"
         "  config list               list the keys of nodrix.cfg with their types and values\n"
         "  config get KEY            print the value of a key as JSON\n"
         "  config set [--force] KEY VALUE\n"
         "                            store a JSON value (true, 12, \"text\", {...}, [...]) that "
         "the\n"
         "                            service can use; a key it does not read only with --force\n"
         "  switches                  list the programmed switches\n"
         "  log [--lines N] [--lang en|es]\n"
         "                            print the event log (the last N entries), newest last\n"
         "  set-password USER         set the web UI's user and the password read from the\n"
         "                            first line of standard input (restart the service)\n"
         "  tls fingerprint           print the SHA-256 fingerprint of the certificate HTTPS\n"
         "                            serves, to compare with what a browser shows\n"
         "  db export [--force] FILE  write the users and the configuration values to a new\n"
         "                            SQLite file (mode 0600; an existing one only with --force)\n"
         "  db check FILE             say what such a file holds and whether it matches the\n"
         "                            data folder\n"
         "\n"
         "Commands on the running service (through its JSON API):\n"
         "  status                    the service's state: pause, pending action, next switch\n"
         "  switch list [--json]      list the switches with when they act next\n"
         "  switch add NAME --action ACTION [--at HH:MM | --idle MIN | --process NAME\n"
         "             [--not-running] | --host HOST --minutes MIN | --battery PCT]\n"
         "             [--days mon,tue,... | --date YYYY-MM-DD | --from DATE --to DATE]\n"
         "             [--cancellable] [--yes]\n"
         "                            add a switch (--yes: also one that acts at once)\n"
         "  switch rm NAME            remove a switch\n"
         "  shutdown|reboot|sleep|hibernate [--in MIN] [--force]\n"
         "                            act now or in MIN minutes (--force: despite a block)\n"
         "  cancel                    cancel the pending action\n"
         "  wake NAME|MAC             wake-on-LAN of a peer, a listed device or an address\n"
         "  token add NAME | token list | token rm NAME\n"
         "                            the API's tokens (add prints the new one)\n"
         "\n"
         "The service is the one on this computer (the port of its nodrix.cfg, the token of\n"
         "its api.token), or --url URL (or NODRIX_URL) with --token TOKEN (or NODRIX_TOKEN).\n"
         "\n"
         "A FILE without \"/\" is taken from the data folder (default " +
         std::string(kDefaultDataDir) + ", or " + kFormerDefaultDataDir +
         " while only that one exists).\n"
         "--key-file (or NODRIX_KEY_FILE) names the pass phrase file, as for the service.\n"
         "Commands that write refuse to run while the service holds the data folder.\n"
         "nodrixctl --version prints the version.\n";
}

// Filled by ParseArguments from the environment and the command line; TNodrixCtl keeps it
// unchanged.
struct TCtlOptions {
  // Resolve and ConfigPath append file names directly, so this must end with "/"; --data-dir adds
  // one.
  std::string m_DataDir = DefaultDataDir();
  std::string m_KeyFile;
  std::string m_Url;    // of the service of the online commands; none: this computer's
  std::string m_Token;  // its token; none: the local one
  std::vector<std::string> m_Command;  // the command words and their arguments
};

class TNodrixCtl {
 public:
  TNodrixCtl(TCtlOptions options, std::istream& in, std::ostream& out)
      : m_Options(std::move(options)), m_In(in), m_Out(out) {
    // The key file is read here, inside RunNodrixCtl's try, so a key-file error is reported like
    // any other command error.
    RegisterDataFiles(m_Files, m_Options.m_DataDir,
                      ResolvePassPhrase(m_Options.m_KeyFile, nullptr));
  }

  void Run() {
    using TArguments = std::vector<std::string>;
    // kOwnOptions: the handler reads its arguments itself.
    constexpr size_t kOwnOptions = std::numeric_limits<size_t>::max();
    // A table row: the command's one or two words, how many arguments follow them, and the member
    // to call.
    struct TCommand {
      const char* m_Name;
      size_t m_Arguments;
      void (TNodrixCtl::*m_Handler)(const TArguments&);
    };
    // Offline commands only; a name not found here is offered to RunOnlineCommand.
    static const TCommand kCommands[] = {
        {"decrypt", 1, &TNodrixCtl::Decrypt},
        {"encrypt", 1, &TNodrixCtl::Encrypt},
        {"json-check", 1, &TNodrixCtl::JsonCheck},
        {"config list", 0, &TNodrixCtl::ConfigList},
        {"config get", 1, &TNodrixCtl::ConfigGet},
        {"config set", kOwnOptions, &TNodrixCtl::ConfigSet},
        {"switches", 0, &TNodrixCtl::Switches},
        {"log", kOwnOptions, &TNodrixCtl::Log},
        {"set-password", 1, &TNodrixCtl::SetPassword},
        {"tls fingerprint", 0, &TNodrixCtl::TlsFingerprint},
        {"db export", kOwnOptions, &TNodrixCtl::DbExport},
        {"db check", 1, &TNodrixCtl::DbCheck},
    };
    // "config", "db", "switch", "tls" and "token" take a second word: "config list", "switch
    // add", ...
    const TArguments& words = m_Options.m_Command;
    // words[0] exists because ParseArguments refuses an empty command.
    const bool twoWords = words[0] == "config" || words[0] == "db" || words[0] == "switch" ||
                          words[0] == "tls" || words[0] == "token";
    // A second word joins the name only after one of the five first words, and only when it is
    // there. Example: "config set --force k 1" gives the name "config set" and the arguments
    // "--force", "k", "1".
    const size_t nameWords = twoWords && words.size() > 1 ? 2 : 1;
    const std::string name = nameWords == 2 ? words[0] + " " + words[1] : words[0];
    const TArguments arguments(words.begin() + static_cast<std::ptrdiff_t>(nameWords), words.end());
    for (const TCommand& command : kCommands) {
      if (name != command.m_Name) {
        continue;
      }
      // Fixed counts are checked here, so those handlers index their arguments directly;
      // kOwnOptions handlers check their own.
      if (command.m_Arguments != kOwnOptions && arguments.size() != command.m_Arguments) {
        throw EUsageError(name + " takes " + std::to_string(command.m_Arguments) +
                          (command.m_Arguments == 1 ? " argument" : " arguments"));
      }
      (this->*command.m_Handler)(arguments);
      return;
    }
    // The client is passed as a callable, so its token and port are looked up only if
    // RunOnlineCommand calls it; false means the name is no command at all.
    if (!RunOnlineCommand(
            name, arguments, [this] { return ServiceClient(); }, m_Out)) {
      throw EUsageError("unknown command \"" + name + "\"");
    }
  }

 private:
  std::string Resolve(const std::string& file) const {
    // A name without "/" is a file of the data folder: "notes.txt" becomes "<data
    // folder>notes.txt", while "./notes.txt" is used as given.
    return file.find('/') == std::string::npos ? m_Options.m_DataDir + file : file;
  }

  // A data folder (ending with "/") that exists and can be read; says why not.
  static void RequireFolder(const std::string& folder) {
    std::error_code error;
    // Opening an iterator tests that the folder exists and can be read in one step; nothing is
    // listed.
    std::filesystem::directory_iterator entries(folder, error);
    // A missing folder gets its own message; any other error is reported with its system text.
    if (error == std::errc::no_such_file_or_directory) {
      throw EUsageError("the data folder " + folder + " does not exist");
    }
    if (error) {
      throw EUsageError("cannot open the data folder " + folder + ": " + error.message());
    }
  }

  void RequireDataFolder() const { RequireFolder(m_Options.m_DataDir); }

  // Held until the command ends, so the service cannot start meanwhile.
  void LockFolder(const std::string& folder) {
    RequireFolder(folder);
    // The lock is kept in the member so it lasts until the command ends.
    m_FolderLock.emplace(folder);
    if (m_FolderLock->TryAcquire()) {
      return;
    }
    // The lock does not say why it failed: a lock file that opens is held by
    // the service.
    std::FILE* file = std::fopen(m_FolderLock->Path().c_str(), "a");
    // Append mode creates the lock file if it is missing and never truncates it. The service is
    // blamed only when the file opens; otherwise the system's reason is shown.
    if (file == nullptr) {
      throw EUsageError("cannot open " + m_FolderLock->Path() + ": " + std::strerror(errno));
    }
    std::fclose(file);
    throw EUsageError("the service is running on " + folder +
                      "; stop it before changing its files");
  }

  void LockDataFolder() { LockFolder(m_Options.m_DataDir); }

  // Writes may come before the service's first start: the data folder is
  // made as the service makes it.
  void PrepareFolder() const {
    try {
      PrepareDataFolder(m_Options.m_DataDir);
    } catch (const std::filesystem::filesystem_error& e) {
      // Reworded as a usage error carrying only the system's reason.
      throw EUsageError("cannot create the data folder " + m_Options.m_DataDir + ": " +
                        e.code().message());
    }
  }

  // A file (a path with "/") needs the lock only in a data folder: the one
  // nodrixctl works on, or one where a service has left its lock file.
  void LockFolderOf(const std::string& path) {
    // The part of the path before the file name, the same prefix DecryptedText strips.
    const std::string folder = FolderOf(path);
    std::error_code error;
    // equivalent reports false through error when a folder is missing, so such a path takes no
    // lock. A folder holding the service's lock file is locked even when --data-dir names another.
    if (std::filesystem::equivalent(folder, m_Options.m_DataDir, error) ||
        std::filesystem::exists(folder + TDataFolderLock::kFileName)) {
      LockFolder(folder);
    }
  }

  // The plain text of an encrypted file. A wrong key decrypts to bytes that
  // are not text (or, for the data files that hold JSON, not JSON).
  std::string DecryptedText(const std::string& path, const std::string& bytes) const {
    std::string text = m_Files.DecryptContent(bytes);
    // The file's name without its folder decides whether the content must also parse as JSON.
    const std::string name = path.substr(FolderOf(path).size());
    const bool json = name == kMainConfigFile || name == kHelperConfigFile ||
                      name == kSessionsFile || name == kSyncFile;
    // Text that is not UTF-8, or a JSON data file that does not parse, is taken as a wrong key or
    // a damaged file.
    if (!IsWellFormedUtf8(text) || (json && !IsJSON(text))) {
      throw EUsageError("\"" + path + "\" cannot be decrypted: wrong key or damaged file");
    }
    return text;
  }

  // A yes/no test only: any parse exception means not JSON.
  static bool IsJSON(const std::string& text) {
    try {
      TJSONObject::Parse(text);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  void Decrypt(const std::vector<std::string>& arguments) {
    const std::string path = Resolve(arguments[0]);
    // Reads only, so no folder lock is taken.
    const std::string bytes = ReadWholeFile(path);
    if (!TFileIOManager::IsEncryptedFormat(bytes)) {
      throw EUsageError("\"" + path + "\" is not an encrypted data file");
    }
    m_Out << DecryptedText(path, bytes);
  }

  void Encrypt(const std::vector<std::string>& arguments) {
    const std::string path = Resolve(arguments[0]);
    // The lock comes before the read, so the service cannot start and write the file between the
    // read and the replacement.
    LockFolderOf(path);
    const std::string bytes = ReadWholeFile(path);
    if (TFileIOManager::IsEncryptedFormat(bytes)) {
      throw EUsageError("\"" + path + "\" is already encrypted");
    }
    // The plain bytes are encrypted as they are, without checking that they are text or JSON.
    ReplaceFileAtomically(path, m_Files.EncryptContent(bytes));
  }

  void JsonCheck(const std::vector<std::string>& arguments) {
    const std::string path = Resolve(arguments[0]);
    const std::string bytes = ReadWholeFile(path);
    // A plain file is parsed as it is; an encrypted one is decrypted and checked first.
    const std::string text =
        TFileIOManager::IsEncryptedFormat(bytes) ? DecryptedText(path, bytes) : bytes;
    // ToString(true) prints the parsed value indented.
    m_Out << ParseJSON(text, "\"" + path + "\" is not valid JSON: ")->ToString(true) << "\n";
  }

  // Turns any parse exception into a usage error whose text starts with errorPrefix.
  static TJSONObjectPtr ParseJSON(const std::string& text, const std::string& errorPrefix) {
    try {
      return TJSONObject::Parse(text);
    } catch (const std::exception& e) {
      throw EUsageError(errorPrefix + e.what());
    }
  }

  std::string ConfigPath() const { return m_Options.m_DataDir + kMainConfigFile; }

  // The service of the online commands: the one --url names, else the one
  // on this computer. The local token never goes to a URL given by hand.
  TApiClient ServiceClient() {
    if (!m_Options.m_Url.empty()) {
      const std::optional<std::string> base = ApiBaseUrl(m_Options.m_Url);
      // A URL that ApiBaseUrl cannot turn into a base is refused with the accepted forms, before
      // any request.
      if (!base) {
        throw EUsageError("the URL must be http://HOST:PORT or https://..., not \"" +
                          m_Options.m_Url + "\"");
      }
      if (m_Options.m_Token.empty()) {
        throw EUsageError("a URL needs its token (--token or NODRIX_TOKEN)");
      }
      return TApiClient(*base, m_Options.m_Token);
    }
    // The token is read before the configuration, so with no api.token the user hears that the
    // service is not running, not a complaint about nodrix.cfg.
    std::string token = m_Options.m_Token.empty() ? LocalToken() : m_Options.m_Token;
    LoadConfiguration(false);
    // The port the service wrote at its last start; 0 when the key is absent.
    const int64_t port = m_Config.GetValueInt64(kServedPortKey, 0);
    if (port <= 0) {
      // Not a usage error, so this ends with exit code 1.
      throw Exception("no \"" + std::string(kServedPortKey) + "\" in " + ConfigPath() +
                      ": the service has not started yet");
    }
    return TApiClient(LocalApiBaseUrl(port), std::move(token));
  }

  // The first line of api.token, there while the service runs.
  std::string LocalToken() const {
    const std::string path = m_Options.m_DataDir + kApiTokenFile;
    if (!std::filesystem::exists(path)) {
      throw EServiceNotRunning("the service is not running (no " + std::string(kApiTokenFile) +
                               " in " + m_Options.m_DataDir + ")");
    }
    const std::string text = ReadWholeFile(path);
    // Only the text before the first newline counts, trimmed; an empty or blank first line is
    // refused.
    const std::string token(Trim(text.substr(0, text.find('\n'))));
    if (token.empty()) {
      throw Exception(path + " holds no token");
    }
    return token;
  }

  // The store of nodrix.cfg; a missing file is an error unless an empty store will do.
  void LoadConfiguration(bool missingIsEmpty) {
    RequireDataFolder();
    const std::string path = ConfigPath();
    // With missingIsEmpty, m_Config is left untouched, so a later save creates the file.
    if (!std::filesystem::exists(path)) {
      if (missingIsEmpty) {
        return;
      }
      throw EUsageError("no configuration file " + path);
    }
    // Load errors come back as a result, not an exception, and are reworded as usage errors.
    if (const TResult<void> loaded = m_Config.LoadFromFile(path); !loaded) {
      throw EUsageError("\"" + path +
                        "\" is not a readable configuration file: " + loaded.error().Text());
    }
  }

  // Numbers are named int64 because the store holds only whole numbers; objects, arrays and null
  // all show as json.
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
      // A long value is cut to 70 characters: its first 67 and "...".
      if (text.size() > 70) {
        text = text.substr(0, 67) + "...";
      }
      m_Out << key << " (" << TypeName(*value) << "): " << text << "\n";
    }
  }

  void ConfigGet(const std::vector<std::string>& arguments) {
    LoadConfiguration(false);
    // Checked first, so a missing key gets a message that names the file.
    if (!m_Config.HasValue(arguments[0])) {
      throw EUsageError("no key \"" + arguments[0] + "\" in " + ConfigPath());
    }
    m_Out << m_Config.GetValueJSON(arguments[0])->ToString(true) << "\n";
  }

  // [--force] KEY VALUE: a value the service could not use is refused, and a
  // key it does not read unless --force.
  void ConfigSet(const std::vector<std::string>& arguments) {
    // --force counts only as the first argument; in any other place it would be read as the key or
    // the value.
    const bool force = !arguments.empty() && arguments[0] == "--force";
    if (arguments.size() != (force ? 3u : 2u)) {
      throw EUsageError("config set takes [--force] KEY VALUE");
    }
    const std::string& key = arguments[force ? 1 : 0];
    // The value must be JSON, so a text needs its quotes: "\"text\"", not text.
    TJSONObjectPtr value = ParseJSON(arguments[force ? 2 : 1], "the value is not JSON: ");
    // Without --force every key is checked and unknown ones are refused. With it, known keys are
    // still checked and only unknown ones pass unchecked, so "--force server.port 0" is still
    // refused.
    if (!force || IsKnownConfigKey(key)) {
      if (std::optional<std::string> refusal = ConfigValueRefusal(key, *value)) {
        throw EUsageError(*refusal);
      }
    }
    // All checks come before any folder is created or locked, so a refused value changes nothing
    // on disk.
    PrepareFolder();
    LockDataFolder();
    // A missing nodrix.cfg is allowed here; the new key starts a new file.
    LoadConfiguration(true);
    SetTypedConfigurationValue(m_Config, key, std::move(value));
    m_Config.SaveToFile(ConfigPath());
  }

  static void ReadSwitchList(const TJSONObject& data, TProgrammedSwitchList& switches) {
    try {
      switches.LoadFromJSON(data);
    } catch (const std::exception& e) {
      // Any reader exception becomes a usage error carrying the reader's message.
      throw EUsageError(std::string("the switch list cannot be read: ") + e.what());
    }
  }

  // None gives the defaults, as for a service that finds no settings.
  static TSettingsValues ReadSettings(const TJSONObject* data) {
    TSettings settings;
    if (data != nullptr) {
      try {
        settings.LoadFromJSON(data);
      } catch (const std::exception& e) {
        throw EUsageError(std::string("the settings cannot be read: ") + e.what());
      }
    }
    // With no data, the values are the defaults of a fresh TSettings.
    return settings.GetValues();
  }

  // The switches listing always renders its next-due texts in this language.
  static constexpr int kEnglishLanguage = 1;

  // One line a switch: "[4] Night: shutdown; days of week Monday, Friday; Time=19:30:00",
  // then, indented, when it acts next as the dashboard says it ("Next: 12/14/2026 at 07:30 PM").
  void Switches(const std::vector<std::string>&) {
    LoadConfiguration(false);
    TProgrammedSwitchList switches;
    // With no stored list the switches stay empty and "No switches." is printed.
    if (const TJSONObjectPtr data = m_Config.GetValueJSON(TSwitchEngine::kSwitchDataKey)) {
      ReadSwitchList(*data, switches);
    }
    if (switches.GetCount() == 0) {
      m_Out << "No switches.\n";
    }
    const TDateTime now = TClock::System().Now();
    // The pause after the last activation, as the engine keeps it.
    const TDateTime lastActive = m_Config.GetValueDateTime(TSwitchEngine::kLastActiveKey, 0);
    // The engine pauses for kGracePeriodSeconds after the last activation, so the pause ends that
    // many seconds, in milliseconds here, after it; 0 means no pause.
    const TDateTime pausedUntil =
        lastActive == 0 ? 0
                        : IncMilliseconds(lastActive, TSwitchEngine::kGracePeriodSeconds * 1000);
    const std::unique_ptr<TDateTimeSettings> notation = LoadTimeSettings();
    const TSwitchTexts texts(TResourceManager::Instance(), *notation);
    for (int i = 0; i < switches.GetCount(); ++i) {
      const TProgrammedSwitch& item = *switches.GetItem(i);
      // Each switch gives two lines: its description, then, indented by four spaces, when it acts
      // next.
      m_Out << SwitchLine(item) << "\n    "
            << texts.NextDueAsText(kEnglishLanguage, NextDue(item, now, pausedUntil, nullptr),
                                   item.GetCondition(), now, false)
            << "\n";
    }
  }

  static std::string PeriodText(const TSwitchPeriod& period) {
    // An unset date (0) shows as "...", so an open-ended period reads "from 2026-03-01 to ...".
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
        // Weekday periods leave the switch to build the list of days below.
        break;
    }
    std::vector<std::string> days;
    // Days are numbered 1 to 7 and named in that order; a period with no day set shows "(none)".
    for (int day = 1; day <= 7; ++day) {
      if (period.GetDaysOfWeek().Contains(day)) {
        days.push_back(DayOfWeekName(day));
      }
    }
    return "days of week " + (days.empty() ? std::string("(none)") : JoinStrings(days, ", "));
  }

  static std::string SwitchLine(const TProgrammedSwitch& item) {
    // The paused, synchronized and last-fired parts are added only when they apply.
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

  // "log [--lines N] [--lang en|es]": the event log as the web UI shows it.
  void Log(const std::vector<std::string>& arguments) {
    // 0 means every entry, matching WriteEventLog's rule.
    size_t lines = 0;
    std::string language = "en";
    for (size_t i = 0; i < arguments.size(); ++i) {
      std::string value, error;
      if (TakeCommandLineOption(arguments, i, "--lines", value, error)) {
        // When the option had no value, error is set and the check below throws it.
        lines = error.empty() ? PositiveNumber("--lines", value) : 0;
      } else if (TakeCommandLineOption(arguments, i, "--lang", value, error)) {
        language = value;
      } else {
        throw EUsageError("log takes --lines N and --lang en|es, not \"" + arguments[i] + "\"");
      }
      if (!error.empty()) {
        throw EUsageError(error);
      }
    }
    const TResourceManager& resources = TResourceManager::Instance();
    // The language is checked before any file is read, so a wrong --lang fails without touching
    // the data folder.
    const int languageId = resources.GetLanguageId(language);
    if (languageId < 0) {
      throw EUsageError("no texts in the language \"" + language + "\" (en or es)");
    }
    RequireDataFolder();
    TEventLog log;
    try {
      LoadEventLogFiles(m_Options.m_DataDir + kEventLogFile, log);
    } catch (const EFileError&) {
      // File errors keep their own message; any other failure while loading is prefixed as an
      // event log error.
      throw;
    } catch (const std::exception& e) {
      throw EUsageError(std::string("the event log cannot be read: ") + e.what());
    }
    if (log.IsEmpty()) {
      m_Out << "No events.\n";
      return;
    }
    WriteEventLog(log, resources, languageId, *LoadTimeSettings(), lines, m_Out);
  }

  static size_t PositiveNumber(const std::string& option, const std::string& text) {
    size_t number = 0;
    // from_chars must consume the whole text, so "5x", "", "-3" and a value beyond size_t are
    // refused, and 0 is refused as well.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number == 0) {
      throw EUsageError(option + " takes a whole number above 0, not \"" + text + "\"");
    }
    return number;
  }

  // The service's rule: the United States notation unless the helper has
  // stored the user's in helper.cfg; one that cannot be read leaves it.
  std::unique_ptr<TDateTimeSettings> LoadTimeSettings() {
    std::unique_ptr<TDateTimeSettings> settings = TDateTimeSettings::CreateUnitedStates();
    TConfigurationFile helperConfig(m_Files);
    const std::string path = m_Options.m_DataDir + kHelperConfigFile;
    // A helper.cfg that is missing or fails to load leaves the United States notation.
    if (std::filesystem::exists(path) && helperConfig.LoadFromFile(path)) {
      if (const TJSONObjectPtr stored = helperConfig.GetValueJSON(kTimeSettingsKey)) {
        try {
          settings->LoadFromJSON(*stored);
        } catch (const JSONException&) {
          // A stored notation that does not parse is replaced by a fresh United States one, not
          // kept as LoadFromJSON left it.
          settings = TDateTimeSettings::CreateUnitedStates();
        }
      }
    }
    return settings;
  }

  // "set-password USER": the administrator of the web UI, with the password
  // from the first line of standard input. The service reads its settings
  // when it starts.
  void SetPassword(const std::vector<std::string>& arguments) {
    const std::string& user = arguments[0];
    // A name of only blanks is refused too.
    if (Trim(user).empty()) {
      throw EUsageError("the user name is empty");
    }
    // The folder is locked before the password is read, so the service cannot start while it is
    // being typed.
    PrepareFolder();
    LockDataFolder();
    std::string password;
    std::getline(m_In, password);
    // Drops the carriage return of a Windows line end, so the input "secret\r\n" stores "secret".
    if (!password.empty() && password.back() == '\r') {
      password.pop_back();
    }
    if (password.empty()) {
      throw EUsageError("no password on the first line of standard input");
    }
    LoadConfiguration(true);
    // The current settings are kept and only the log-in fields change; with no stored settings,
    // the defaults are used.
    TSettings settings(ReadSettings(m_Config.GetValueJSON(TSettings::kConfigurationKey).get()));
    // A new salt on every change, so the same password gives a new hash.
    const int64_t salt = NewPasswordSalt(TRandom());
    settings.Update([&](TSettingsValues& values) {
      values.m_UserName = user;
      values.m_UserPassw = PasswordHash(password, salt);
      values.m_UserSalt = salt;
      values.m_LoginRequired = true;
    });
    // The settings are saved into nodrix.cfg before the sessions file is removed.
    settings.SaveToConfiguration(m_Config, ConfigPath());
    // Browsers that were told to remember the old log-in must log in anew.
    std::filesystem::remove(m_Options.m_DataDir + kSessionsFile);
    m_Out << "The web UI's user is now \"" << user
          << "\" with the new password; restart the service to apply. Remembered log-ins "
             "have ended.\n";
  }

  // "tls fingerprint": of the certificate the service serves over HTTPS, the
  // one "server.tls.cert" names, else the one it made. Reads files only, so
  // it works while the service runs.
  void TlsFingerprint(const std::vector<std::string>&) {
    LoadConfiguration(true);
    // A configured path is used as it is, without the existence check the default path gets.
    std::string path = m_Config.GetValueString(kTlsCertificatePathKey, "");
    if (path.empty()) {
      path = m_Options.m_DataDir + kTlsCertificateFile;
      if (!std::filesystem::exists(path)) {
        throw EUsageError("no certificate yet (" + path +
                          "): turn HTTPS on and start the service once");
      }
    }
    const std::string pem = ReadWholeFile(path);
    // The file must hold a readable certificate before its fingerprint is printed.
    if (!ReadCertificate(pem)) {
      throw EUsageError("no certificate in " + path);
    }
    m_Out << CertificateFingerprint(pem) << "\n";
  }

  // The web UI's administrator as the service builds it from the settings;
  // none while the settings hold no complete log-in.
  std::unique_ptr<TUser> Administrator() const {
    TAdminAccount account;
    account.Build(ReadSettings(m_Config.GetValueJSON(TSettings::kConfigurationKey).get()));
    std::unique_ptr<TUser> administrator = account.Get();
    // A user with an empty name means the settings hold no complete log-in, so there is no
    // administrator.
    return administrator->GetUsername().empty() ? nullptr : std::move(administrator);
  }

  // "db export [--force] FILE": the users and the configuration values into
  // a new SQLite file.
  void DbExport(const std::vector<std::string>& arguments) {
    // As in config set, --force counts only as the first argument.
    const bool force = !arguments.empty() && arguments[0] == "--force";
    if (arguments.size() != (force ? 2u : 1u)) {
      throw EUsageError("db export takes [--force] FILE");
    }
    LoadConfiguration(false);
    // The unique_ptr Administrator() returns lives until this call returns, so the raw pointer
    // stays valid. No folder lock is taken, because the data folder is only read.
    ExportDatabaseCopy(Resolve(arguments.back()), force, Administrator().get(), m_Config,
                       m_Config.Keys(), m_Out);
  }

  // "db check FILE": what a copy holds and whether it still matches the data folder.
  void DbCheck(const std::vector<std::string>& arguments) {
    LoadConfiguration(false);
    // Each difference has already been printed; the exception sets exit code 1.
    if (!CheckDatabaseCopy(Resolve(arguments[0]), Administrator().get(), m_Config, m_Config.Keys(),
                           m_Out)) {
      throw Exception("the copy does not match the data folder " + m_Options.m_DataDir);
    }
    m_Out << "The copy matches the data folder " << m_Options.m_DataDir << ".\n";
  }

  const TCtlOptions m_Options;
  std::istream& m_In;
  std::ostream& m_Out;
  TFileIOManager m_Files;  // keyed as the service keys its own
  // Declared after m_Files, so it is built once the file manager exists and uses its keys.
  TConfigurationFile m_Config{m_Files};
  std::optional<TDataFolderLock> m_FolderLock;  // the folder being written
};

bool ParseArguments(const std::vector<std::string>& arguments, const TCtlEnvironment& environment,
                    TCtlOptions& options, std::string& error) {
  // The options come after and win.
  for (auto [variable, option] : {std::pair{environment.m_KeyFile, &options.m_KeyFile},
                                  std::pair{environment.m_Url, &options.m_Url},
                                  std::pair{environment.m_Token, &options.m_Token}}) {
    // Environment variables are applied first, so the options read below replace them.
    if (variable != nullptr) {
      *option = variable;
    }
  }
  // The loop stops at the first error.
  for (size_t i = 0; i < arguments.size() && error.empty(); ++i) {
    std::string value;
    // Once the first command word is seen, every later argument belongs to the command, "--force"
    // included.
    if (!options.m_Command.empty()) {
      options.m_Command.push_back(arguments[i]);
    } else if (TakeCommandLineOption(arguments, i, "--data-dir", value, error)) {
      options.m_DataDir = WithTrailingSlash(value);
    } else if (TakeCommandLineOption(arguments, i, "--key-file", value, error)) {
      options.m_KeyFile = value;
    } else if (TakeCommandLineOption(arguments, i, "--url", value, error)) {
      options.m_Url = value;
    } else if (TakeCommandLineOption(arguments, i, "--token", value, error)) {
      options.m_Token = value;
    } else if (arguments[i].rfind("--", 0) == 0) {
      error = "unknown option \"" + arguments[i] + "\"";
    } else {
      options.m_Command.push_back(arguments[i]);
    }
  }
  // A command line with only options is refused.
  if (error.empty() && options.m_Command.empty()) {
    error = "no command given";
  }
  return error.empty();
}

}  // namespace

int RunNodrixCtl(const std::vector<std::string>& arguments, const TCtlEnvironment& environment,
                 std::istream& in, std::ostream& out, std::ostream& err) {
  // --help, -h and --version count only as the first argument.
  if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "-h")) {
    out << UsageText();
    return 0;
  }
  if (!arguments.empty() && arguments[0] == "--version") {
    out << "nodrixctl " << TDiagnostics::GetBuildVersion() << "\n";
    return 0;
  }
  TCtlOptions options;
  std::string error;
  if (!ParseArguments(arguments, environment, options, error)) {
    // A parse error prints its message and then the usage text.
    err << "nodrixctl: " << error << "\n\n" << UsageText();
    return kExitUsage;
  }
  try {
    TNodrixCtl(std::move(options), in, out).Run();
    return 0;
  } catch (const EUsageError& e) {
    err << "nodrixctl: " << e.what() << "\n";
    return kExitUsage;
  } catch (const EFileError& e) {
    // Missing or unreadable files (also the key file) and damaged headers.
    err << "nodrixctl: " << e.what() << "\n";
    return kExitUsage;
  } catch (const std::filesystem::filesystem_error& e) {
    err << "nodrixctl: " << e.what() << "\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    err << "nodrixctl: " << e.what() << "\n";
    // Any other exception, such as a copy that does not match, exits with 1.
    return kExitFailure;
  }
}
