/*
 * Runs the online commands of nodrixctl, which talk to the computer's service through a TApiClient
 * and print plain text to a stream. RunOnlineCommand finds the command's row in a static table,
 * splits the arguments with TCommandArguments by that row's word count, value options and flags,
 * then calls the row's member function on a new TOnline. The handlers check their input locally,
 * build a JSON request, send it through a client that is made on the first request, and format the
 * answer. Parse errors gain a usage line. Some API error codes are rethrown with a hint about the
 * option that overrides them.
 */
#include "tools/nodrixctl/OnlineCommands.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <ostream>

#include "foundation/i18n/ResourceManager.h"
#include "foundation/misc/CommandLine.h"
#include "foundation/misc/MiscUtils.h"
#include "foundation/runtime/TextCase.h"
#include "foundation/tempus/Hour.h"
#include "peers/WakeOnLan.h"
#include "tools/nodrixctl/UsageError.h"

namespace {

using TArguments = std::vector<std::string>;

// The actions --action of switch add accepts; the power commands send their own command name
// instead, and those names are the same four words.
constexpr const char* kActions[] = {"shutdown", "reboot", "sleep", "hibernate"};
// The order here is the week order that Days writes its result in, and an index into it marks a
// chosen day.
constexpr const char* kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
// The options of switch add that choose the condition; exactly one is given.
constexpr const char* kConditionOptions[] = {"--at",      "--idle",      "--process",  "--host",
                                             "--battery", "--cpu-below", "--net-below"};
// Upper bound of --in for the power commands: 24 * 60, one day in minutes.
constexpr int kMaxDelayMinutes = 1440;
// Switch names are measured with CharacterCount, token names in bytes; token names are ASCII only,
// so both limits count characters.
constexpr size_t kMaxNameLength = 64;

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" is 0xC3 0xA9, and only
// 0xC3 counts, so the result is 1.
size_t CharacterCount(const std::string& text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// A command's arguments split into its words and its options, as its entry
// in the table of commands allows them.
class TCommandArguments {
 public:
  // Every argument without a leading "--" is a word. A listed flag is stored with an empty value.
  // Anything else must name a value option, with or without "=value", and TakeCommandLineOption,
  // given the argument list and i, supplies the value. An unlisted name and a false return both
  // give "takes no option"; a non-empty error is thrown as it is.
  TCommandArguments(std::string command, const TArguments& arguments, size_t words,
                    const std::vector<std::string>& valueOptions,
                    const std::vector<std::string>& flags)
      : m_Command(std::move(command)) {
    for (size_t i = 0; i < arguments.size(); ++i) {
      const std::string& argument = arguments[i];
      // rfind at 0 tests the prefix, so a single-dash argument such as "-x" is taken as a word.
      if (argument.rfind("--", 0) != 0) {
        m_Words.push_back(argument);
        continue;
      }
      // Flags match the whole argument, so "--json=1" is not the flag; it goes on to the value
      // options and fails there unless it is listed.
      if (std::find(flags.begin(), flags.end(), argument) != flags.end()) {
        Store(argument, "");
        continue;
      }
      // Without '=', find gives npos and substr keeps the whole argument as the name.
      const std::string name = argument.substr(0, argument.find('='));
      std::string value, error;
      if (std::find(valueOptions.begin(), valueOptions.end(), name) == valueOptions.end() ||
          !TakeCommandLineOption(arguments, i, name, value, error)) {
        throw EUsageError(m_Command + " takes no option \"" + argument + "\"");
      }
      if (!error.empty()) {
        throw EUsageError(error);
      }
      Store(name, value);
    }
    // The count is checked after every option has been taken. "switch add a b" fails here with
    // "switch add takes 1 argument besides its options".
    if (m_Words.size() != words) {
      throw EUsageError(m_Command + " takes " + std::to_string(words) +
                        (words == 1 ? " argument" : " arguments") + " besides its options");
    }
  }

  const std::string& Command() const { return m_Command; }
  // No bounds check: the constructor has already made the word count equal the table row's
  // m_Words.
  const std::string& Word(size_t index) const { return m_Words[index]; }
  bool Has(const std::string& option) const { return m_Options.count(option) != 0; }
  // Null when the option is not given.
  const std::string* Value(const std::string& option) const {
    const auto found = m_Options.find(option);
    return found == m_Options.end() ? nullptr : &found->second;
  }

 private:
  // A second use of the same option or flag makes emplace fail. "--days mon --days tue" throws
  // "--days is given twice" and does not merge the two.
  void Store(const std::string& option, std::string value) {
    if (!m_Options.emplace(option, std::move(value)).second) {
      throw EUsageError(option + " is given twice");
    }
  }

  std::string m_Command;
  std::vector<std::string> m_Words;
  std::map<std::string, std::string> m_Options;  // a flag with ""
};

// from_chars takes a leading '-' but not '+' or blanks, and the whole text must be used up. "5min"
// stops at 'm' and is rejected. A number too large for int gives result_out_of_range and is
// rejected too.
int WholeNumber(const std::string& option, const std::string& text, int min, int max) {
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number < min || number > max) {
    throw EUsageError(option + " takes a whole number from " + std::to_string(min) + " to " +
                      std::to_string(max) + ", not \"" + text + "\"");
  }
  return number;
}

// "HH:MM", 24 hours.
const std::string& TimeOfDay(const std::string& text) {
  // The length test and the parser must both pass, so "7:30" fails on its length even if THour
  // accepts it. The caller gets the text as typed, not a form rebuilt from the parsed hour.
  const std::optional<THour> hour = THour::ParseGeneric(text);
  if (text.size() != 5 || !hour) {
    throw EUsageError("--at takes a time of day HH:MM (24 hours), not \"" + text + "\"");
  }
  return text;
}

// "YYYY-MM-DD", a date of the calendar.
const std::string& Date(const std::string& option, const std::string& text) {
  // The dash positions fix the layout, and ParseISODate then has to accept the text as a date. The
  // text is returned unchanged.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !ParseISODate(text)) {
    throw EUsageError(option + " takes a date YYYY-MM-DD, not \"" + text + "\"");
  }
  return text;
}

// "mon,fri" to ["mon", "fri"], in the order of the week.
TJSONObjectPtr Days(const std::string& text) {
  // Days are marked by their week index, so repeats collapse and the input order is lost.
  // "fri,MON,fri" becomes ["mon", "fri"]. An empty piece, as in "mon," or "", is not a day and
  // throws.
  std::vector<bool> chosen(std::size(kDays), false);
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // When no comma is left, comma is npos and substr clamps the count, taking the rest of the
    // text.
    const std::string day = LowerCase(text.substr(start, comma - start));
    const auto found = std::find(std::begin(kDays), std::end(kDays), day);
    if (found == std::end(kDays)) {
      throw EUsageError("--days takes days among mon,tue,wed,thu,fri,sat,sun, not \"" + day + "\"");
    }
    chosen[static_cast<size_t>(found - std::begin(kDays))] = true;
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 1;
  }
  TJSONObjectPtr days = TJSONObject::CreateArray();
  for (size_t i = 0; i < chosen.size(); ++i) {
    if (chosen[i]) {
      days->AddArrayString(kDays[i]);
    }
  }
  return days;
}

// A text member of an answer; "" when the object or the member is missing or null.
std::string Member(const TJSONObject* object, const char* key) {
  // A number, boolean or array member also gives "", because only string values are returned.
  const TJSONObject* member =
      object != nullptr && object->IsObject() ? object->GetValue(key) : nullptr;
  return member != nullptr && member->IsString() ? member->AsString() : "";
}

// When a switch may act, as "switch list" shows it.
std::string PeriodText(const TJSONObject* period) {
  // Kinds without their own text, "always" among them, print as the kind name. If period is null,
  // kind is "", so the "days" branch always has a non-null period.
  const std::string kind = Member(period, "kind");
  if (kind == "date") {
    return "on " + Member(period, "date");
  }
  if (kind == "range") {
    return Member(period, "from") + " to " + Member(period, "to");
  }
  if (kind == "days") {
    const TJSONObject* days = period->GetValue("days");
    std::string text;
    // A missing or non-array "days" member leaves the text empty.
    for (int i = 0; days != nullptr && days->IsArray() && i < days->Count(); ++i) {
      text += (i == 0 ? "" : ",") + days->GetArrayItem(i).AsString();
    }
    return text;
  }
  return kind;
}

// The number lambda dereferences condition. It is used only after a non-empty kind, which Member
// can only read from a non-null object. Missing numbers print as 0.
std::string ConditionText(const TJSONObject* condition) {
  const std::string kind = Member(condition, "kind");
  const auto number = [&](const char* key) {
    return std::to_string(condition->GetValueNumber(key, 0));
  };
  if (kind == "time") {
    return "at " + Member(condition, "at");
  }
  if (kind == "process") {
    // A missing "running" member is shown as running.
    return Member(condition, "process") +
           (condition->GetValueBoolean("running", true) ? " running" : " not running");
  }
  if (kind == "idle") {
    const std::string user = Member(condition, "user");
    return "idle " + number("minutes") + " min" + (user.empty() ? "" : " (" + user + ")");
  }
  if (kind == "host") {
    return "no answer from " + Member(condition, "host") + " for " + number("minutes") + " min";
  }
  if (kind == "battery") {
    return "battery at " + number("percent") + "%";
  }
  if (kind == "cpu") {
    return "CPU busy below " + number("percent") + "% for " + number("minutes") + " min";
  }
  if (kind == "network") {
    return "network below " + number("kBps") + " kB/s for " + number("minutes") + " min";
  }
  if (kind == "tweet") {
    return "tweet \"" + Member(condition, "text") + "\" from " + Member(condition, "account");
  }
  return kind;
}

// Columns as wide as their longest cell, two blanks apart; the first row
// holds the headings.
void WriteTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
  // The first row sets the column count, so rows must not be empty and no row may have more cells
  // than the headings. Each cell except the last gets its width minus its own length plus two
  // blanks: a column 4 wide pads "ab" with 4 blanks. Lines have no trailing blanks.
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (size_t column = 0; column < row.size(); ++column) {
      widths[column] = std::max(widths[column], CharacterCount(row[column]));
    }
  }
  for (const auto& row : rows) {
    std::string line;
    for (size_t column = 0; column < row.size(); ++column) {
      line += row[column];
      if (column + 1 < row.size()) {
        line += std::string(widths[column] - CharacterCount(row[column]) + 2, ' ');
      }
    }
    out << line << "\n";
  }
}

// "1 d 2 h 5 min", or seconds below a minute.
std::string DurationText(int64_t seconds) {
  // Anything under 60 seconds, negatives included, is printed as seconds. For 93784 s: 1563
  // minutes, 1563 / 1440 = 1 d, 1563 / 60 % 24 = 2 h, 1563 % 60 = 3 min, giving "1 d 2 h 3 min".
  // Days and hours show even when they are 0, as in "1 d 0 h 0 min".
  if (seconds < 60) {
    return std::to_string(seconds) + " s";
  }
  std::string text;
  const int64_t minutes = seconds / 60;
  if (minutes >= 24 * 60) {
    text += std::to_string(minutes / (24 * 60)) + " d ";
  }
  if (minutes >= 60) {
    text += std::to_string(minutes / 60 % 24) + " h ";
  }
  return text + std::to_string(minutes % 60) + " min";
}

// The allowed set has no '/' or blanks, so TokenRemove can append the name to "/tokens/" as it is
// and it stays one path segment.
void RequireTokenName(const std::string& name) {
  const bool allowed = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
  if (name.empty() || name.size() > kMaxNameLength || !allowed) {
    throw EUsageError("a token name has 1 to 64 of the characters A-Z a-z 0-9 . _ -, not \"" +
                      name + "\"");
  }
}

// One instance serves one command run. It holds references to the connect function and the stream,
// and RunOnlineCommand keeps both alive for as long as the instance lives. No connection is made
// until a handler first calls Client(), so input rejected before that never reaches the service.
class TOnline {
 public:
  TOnline(const std::function<TApiClient()>& connect, std::ostream& out)
      : m_Connect(connect), m_Out(out) {}

  // Labels are padded to column 14; the longest label, "Next switch:", is 12 characters. pending
  // is dereferenced only when its "action" is non-empty, which needs a non-null object.
  void Status(const TCommandArguments&) {
    const TApiAnswer answer = Client().Get("/status");
    const TJSONObject& status = *answer.m_Json;
    const auto line = [&](const std::string& label, const std::string& value) {
      m_Out << label << std::string(14 - label.size(), ' ') << value << "\n";
    };
    line("Host:", status.GetValueString("hostName", ""));
    line("Version:", status.GetValueString("version", ""));
    line("Uptime:", DurationText(status.GetValueNumber("uptimeSeconds", 0)));
    line("Power mode:", status.GetValueString("powerMode", ""));
    line("Countdown:", status.GetValueBoolean("countdown", false) ? "60 s with Cancel" : "none");
    const std::string pausedUntil = Member(&status, "pausedUntil");
    line("Paused:", pausedUntil.empty() ? "no" : "until " + pausedUntil);
    const TJSONObject* pending = status.GetValue("pendingAction");
    line("Pending:", Member(pending, "action").empty()
                         ? "none"
                         : Member(pending, "action") + " at " + Member(pending, "due") + " (" +
                               DurationText(pending->GetValueNumber("remainingSeconds", 0)) +
                               " left)");
    const TJSONObject* next = status.GetValue("nextSwitch");
    line("Next switch:",
         Member(next, "name").empty()
             ? "none"
             : Member(next, "name") + ": " + Member(next, "action") + " at " + Member(next, "due"));
  }

  // With --json the raw answer text is written, adding a newline only if it lacks one. Otherwise
  // an empty or missing list prints "No switches.", and each switch becomes one table row whose
  // NEXT column is nextDue.text.
  void SwitchList(const TCommandArguments& arguments) {
    const TApiAnswer answer = Client().Get("/switches");
    if (arguments.Has("--json")) {
      m_Out << answer.m_Text << (answer.m_Text.ends_with('\n') ? "" : "\n");
      return;
    }
    const TJSONObject* switches = answer.m_Json->GetValue("switches");
    if (switches == nullptr || !switches->IsArray() || switches->Count() == 0) {
      m_Out << "No switches.\n";
      return;
    }
    std::vector<std::vector<std::string>> rows = {{"NAME", "ACTION", "WHEN", "CONDITION", "NEXT"}};
    for (int i = 0; i < switches->Count(); ++i) {
      const TJSONObject& item = switches->GetArrayItem(i);
      rows.push_back(
          {Member(&item, "name"), Member(&item, "action"), PeriodText(item.GetValue("period")),
           ConditionText(item.GetValue("condition")), Member(item.GetValue("nextDue"), "text")});
    }
    WriteTable(m_Out, rows);
  }

  // Name, action, period and condition are all checked before any request, so a usage error costs
  // no connection. Names are limited in code points, so 64 accented letters are allowed.
  // --cancellable adds nothing to the request: it only checks, with one extra status request
  // before the Post, that the computer-wide countdown is on. --yes is sent as confirmFiresNow, and
  // a "fires-now" refusal is rethrown with a hint to add it.
  void SwitchAdd(const TCommandArguments& arguments) {
    TJSONObjectPtr item = TJSONObject::CreateObject();
    const std::string& name = arguments.Word(0);
    if (name.empty() || CharacterCount(name) > kMaxNameLength) {
      throw EUsageError("a switch name has 1 to 64 characters");
    }
    item->SetValueString("name", name);
    const std::string* action = arguments.Value("--action");
    if (action == nullptr ||
        std::find(std::begin(kActions), std::end(kActions), *action) == std::end(kActions)) {
      throw EUsageError("--action takes shutdown, reboot, sleep or hibernate");
    }
    item->SetValueString("action", *action);
    item->SetValue("period", Period(arguments));
    item->SetValue("condition", Condition(arguments));
    if (arguments.Has("--yes")) {
      item->SetValueBoolean("confirmFiresNow", true);
    }
    if (arguments.Has("--cancellable")) {
      RequireCountdown();
    }
    try {
      const TApiAnswer answer = Client().Post("/switches", *item);
      m_Out << "Added " << Member(answer.m_Json.get(), "name") << " (id "
            << answer.m_Json->GetValueNumber("id", 0)
            << "): " << Member(answer.m_Json->GetValue("nextDue"), "text") << "\n";
    } catch (const EApiError& e) {
      if (e.Code() == "fires-now") {
        throw Exception(std::string(e.what()) + "; add --yes to store it all the same");
      }
      throw;
    }
  }

  // The list is fetched, the first entry whose name SameText matches is deleted by its numeric id,
  // and the stored name is printed. Both requests use the same client. A missing list or no match
  // throws "no switch named".
  void SwitchRemove(const TCommandArguments& arguments) {
    const std::string& name = arguments.Word(0);
    const TApiAnswer answer = Client().Get("/switches");
    const TJSONObject* switches = answer.m_Json->GetValue("switches");
    for (int i = 0; switches != nullptr && switches->IsArray() && i < switches->Count(); ++i) {
      const TJSONObject& item = switches->GetArrayItem(i);
      if (SameText(Member(&item, "name"), name)) {
        Client().Delete("/switches/" + std::to_string(item.GetValueNumber("id", 0)));
        m_Out << "Removed " << Member(&item, "name") << ".\n";
        return;
      }
    }
    throw Exception("no switch named " + name);
  }

  // The four power commands share this handler and tell themselves apart by the command name,
  // which becomes the action. Without --in the delay is 0, and force is always sent, false unless
  // --force is given. An answer delay of 0 prints "at once"; 90 prints "in 90 min".
  void Power(const TCommandArguments& arguments) {
    const std::string* delay = arguments.Value("--in");
    TJSONObjectPtr request = TJSONObject::CreateObject();
    request->SetValueString("action", arguments.Command());
    request->SetValueNumber(
        "delayMinutes", delay == nullptr ? 0 : WholeNumber("--in", *delay, 0, kMaxDelayMinutes));
    request->SetValueBoolean("force", arguments.Has("--force"));
    try {
      const TApiAnswer answer = Client().Post("/actions", *request);
      const int64_t minutes = answer.m_Json->GetValueNumber("delayMinutes", 0);
      m_Out << "Asked for " << Member(answer.m_Json.get(), "action") << " at "
            << Member(answer.m_Json.get(), "due") << " ("
            << (minutes == 0 ? std::string("at once") : "in " + std::to_string(minutes) + " min")
            << ").\n";
    } catch (const EApiError& e) {
      // An "inhibited" refusal gains a hint to add --force; every other API error passes on
      // unchanged.
      if (e.Code() == "inhibited") {
        throw Exception(std::string(e.what()) + "; add --force to act all the same");
      }
      throw;
    }
  }

  void Cancel(const TCommandArguments&) {
    try {
      Client().Delete("/actions");
    } catch (const EApiError& e) {
      // A 404 from deleting the pending action is reported as nothing to cancel.
      if (e.Status() == 404) {
        throw Exception("nothing to cancel");
      }
      throw;
    }
    m_Out << "Cancelled.\n";
  }

  // Through the service, which knows the peers and the devices; a MAC
  // address also without it, straight from here.
  void Wake(const TCommandArguments& arguments) {
    const std::string& target = arguments.Word(0);
    TJSONObjectPtr request = TJSONObject::CreateObject();
    request->SetValueString("target", target);
    try {
      const TApiAnswer answer = Client().Post("/wake-on-lan", *request);
      m_Out << "Wake-up sent to " << Member(answer.m_Json.get(), "name") << ".\n";
    } catch (const EServiceNotRunning&) {
      // Only EServiceNotRunning leads here; any other error from the Post propagates. A target
      // that is not a MAC address rethrows that same exception. One line is printed for each
      // address SendWakeOnLan returns, so an empty result prints nothing.
      const std::optional<TMacAddress> mac = ParseMacAddress(target);
      if (!mac) {
        throw;
      }
      for (const std::string& address : SendWakeOnLan(*mac, "")) {
        m_Out << "Wake-up for " << MacAddressText(*mac) << " sent to " << address << ".\n";
      }
    }
  }

  // The name is checked before connecting. The token text is printed from the answer and cannot be
  // fetched again through these commands.
  void TokenAdd(const TCommandArguments& arguments) {
    RequireTokenName(arguments.Word(0));
    TJSONObjectPtr request = TJSONObject::CreateObject();
    request->SetValueString("name", arguments.Word(0));
    const TApiAnswer answer = Client().Post("/tokens", *request);
    m_Out << "Token " << Member(answer.m_Json.get(), "name") << " created; it is shown only now:\n"
          << Member(answer.m_Json.get(), "token") << "\n";
  }

  void TokenList(const TCommandArguments&) {
    const TApiAnswer answer = Client().Get("/tokens");
    const TJSONObject* tokens = answer.m_Json->GetValue("tokens");
    if (tokens == nullptr || !tokens->IsArray() || tokens->Count() == 0) {
      m_Out << "No tokens.\n";
      return;
    }
    std::vector<std::vector<std::string>> rows = {{"NAME", "CREATED", "LAST USED"}};
    for (int i = 0; i < tokens->Count(); ++i) {
      const TJSONObject& token = tokens->GetArrayItem(i);
      // A missing, null or non-string lastUsed reads as "" and is shown as "never".
      const std::string lastUsed = Member(&token, "lastUsed");
      rows.push_back({Member(&token, "name"), Member(&token, "created"),
                      lastUsed.empty() ? "never" : lastUsed});
    }
    WriteTable(m_Out, rows);
  }

  void TokenRemove(const TCommandArguments& arguments) {
    // The name check runs before the Delete, so the path cannot contain characters
    // RequireTokenName rejects.
    RequireTokenName(arguments.Word(0));
    Client().Delete("/tokens/" + arguments.Word(0));
    m_Out << "Removed token " << arguments.Word(0) << ".\n";
  }

 private:
  // Made once through m_Connect and reused, so one command's requests, such as the status check
  // and Post in SwitchAdd, share a client.
  TApiClient& Client() {
    if (!m_Client) {
      m_Client.emplace(m_Connect());
    }
    return *m_Client;
  }

  // At most one of --days, --date and --from/--to may be given, and none gives kind "always". --at
  // is not a period; Condition handles it.
  static TJSONObjectPtr Period(const TCommandArguments& arguments) {
    const std::string* days = arguments.Value("--days");
    const std::string* date = arguments.Value("--date");
    const std::string* from = arguments.Value("--from");
    const std::string* to = arguments.Value("--to");
    // Pairing is checked first, so a lone --from gets this message and not the count message.
    if ((from == nullptr) != (to == nullptr)) {
      throw EUsageError("--from and --to come together");
    }
    // The comparisons convert to 0 or 1 and are added: "--days mon --from A --to B" sums to 2 and
    // is rejected.
    if ((days != nullptr) + (date != nullptr) + (from != nullptr) > 1) {
      throw EUsageError("give one of --days, --date and --from with --to");
    }
    TJSONObjectPtr period = TJSONObject::CreateObject();
    if (days != nullptr) {
      period->SetValueString("kind", "days");
      period->SetValue("days", Days(*days));
    } else if (date != nullptr) {
      period->SetValueString("kind", "date");
      period->SetValueString("date", Date("--date", *date));
    } else if (from != nullptr) {
      period->SetValueString("kind", "range");
      period->SetValueString("from", Date("--from", *from));
      period->SetValueString("to", Date("--to", *to));
    } else {
      period->SetValueString("kind", "always");
    }
    return period;
  }

  // Exactly one of the seven condition options must be given. --not-running needs --process.
  // --minutes must be present exactly when --host, --cpu-below or --net-below is, so "--idle 5
  // --minutes 3" is rejected as well. Minute counts are at least 1, CPU percent is 1 to 100,
  // battery percent 0 to 100, and idle conditions always send an empty user.
  static TJSONObjectPtr Condition(const TCommandArguments& arguments) {
    const auto given = std::count_if(std::begin(kConditionOptions), std::end(kConditionOptions),
                                     [&](const char* option) { return arguments.Has(option); });
    if (given != 1) {
      throw EUsageError(
          "give one condition: --at, --idle, --process, --host, --battery, --cpu-below or "
          "--net-below");
    }
    if (arguments.Has("--not-running") && !arguments.Has("--process")) {
      throw EUsageError("--not-running goes with --process");
    }
    const bool timed =
        arguments.Has("--host") || arguments.Has("--cpu-below") || arguments.Has("--net-below");
    if (arguments.Has("--minutes") != timed) {
      throw EUsageError("--host, --cpu-below and --net-below come with --minutes");
    }
    TJSONObjectPtr condition = TJSONObject::CreateObject();
    // Value is dereferenced without a test. It is called only for --idle, which the branch has
    // found, and for --minutes, which the timed check requires in those branches.
    const auto minutes = [&](const char* option) {
      return WholeNumber(option, *arguments.Value(option), 1, std::numeric_limits<int>::max());
    };
    if (const std::string* at = arguments.Value("--at")) {
      condition->SetValueString("kind", "time");
      condition->SetValueString("at", TimeOfDay(*at));
    } else if (arguments.Has("--idle")) {
      condition->SetValueString("kind", "idle");
      condition->SetValueNumber("minutes", minutes("--idle"));
      condition->SetValueString("user", "");
    } else if (const std::string* process = arguments.Value("--process")) {
      condition->SetValueString("kind", "process");
      condition->SetValueString("process", *process);
      condition->SetValueBoolean("running", !arguments.Has("--not-running"));
    } else if (const std::string* host = arguments.Value("--host")) {
      condition->SetValueString("kind", "host");
      condition->SetValueString("host", *host);
      condition->SetValueNumber("minutes", minutes("--minutes"));
    } else if (const std::string* cpu = arguments.Value("--cpu-below")) {
      condition->SetValueString("kind", "cpu");
      condition->SetValueNumber("percent", WholeNumber("--cpu-below", *cpu, 1, 100));
      condition->SetValueNumber("minutes", minutes("--minutes"));
    } else if (const std::string* network = arguments.Value("--net-below")) {
      condition->SetValueString("kind", "network");
      condition->SetValueNumber(
          "kBps", WholeNumber("--net-below", *network, 1, std::numeric_limits<int32_t>::max()));
      condition->SetValueNumber("minutes", minutes("--minutes"));
    } else {
      // Since exactly one condition option is present and the other six were tested above, this
      // branch means --battery, so its Value is non-null.
      condition->SetValueString("kind", "battery");
      condition->SetValueNumber("percent",
                                WholeNumber("--battery", *arguments.Value("--battery"), 0, 100));
    }
    return condition;
  }

  // A countdown with Cancel is a setting of the whole computer, not of a switch.
  void RequireCountdown() {
    // The error quotes the setting's label, taken from the resource manager in "en", and the host
    // name from the same status answer.
    const TApiAnswer answer = Client().Get("/status");
    if (!answer.m_Json->GetValueBoolean("countdown", false)) {
      throw Exception("switches on " + Member(answer.m_Json.get(), "hostName") +
                      " act without a countdown: turn on \"" +
                      TResourceManager::Instance().GetString("w.sett.allowcancel", "en") +
                      "\" in the settings");
    }
  }

  // A reference, not a copy: RunOnlineCommand's connect argument must outlive this object, which
  // holds because the object is local to that call.
  const std::function<TApiClient()>& m_Connect;
  std::ostream& m_Out;
  std::optional<TApiClient> m_Client;  // made on the first request
};

// One row of the command table: how to split the arguments and which TOnline member runs the
// command.
struct TOnlineCommand {
  const char* m_Name;
  const char* m_Synopsis;  // the arguments after the name
  // The exact number of words the command takes besides its options.
  size_t m_Words;
  std::vector<std::string> m_ValueOptions;
  std::vector<std::string> m_Flags;
  // Called on a fresh TOnline after the arguments are split.
  void (TOnline::*m_Handler)(const TCommandArguments&);
};

// Built once on first use. Names are compared as whole strings, so a caller must pass "switch
// list" as one name, not two words.
const std::vector<TOnlineCommand>& OnlineCommands() {
  static const std::vector<TOnlineCommand> kCommands = {
      {"status", "", 0, {}, {}, &TOnline::Status},
      {"switch list", "[--json]", 0, {}, {"--json"}, &TOnline::SwitchList},
      {"switch add",
       "NAME --action ACTION [--at HH:MM] [--days mon,tue,...] [--date YYYY-MM-DD | --from "
       "YYYY-MM-DD --to YYYY-MM-DD] [--idle MIN | --process NAME [--not-running] | --host HOST "
       "--minutes MIN | --battery PCT | --cpu-below PCT --minutes MIN | --net-below KBPS --minutes "
       "MIN] [--cancellable] [--yes]",
       1,
       {"--action", "--at", "--days", "--date", "--from", "--to", "--idle", "--process", "--host",
        "--minutes", "--battery", "--cpu-below", "--net-below"},
       {"--not-running", "--cancellable", "--yes"},
       &TOnline::SwitchAdd},
      {"switch rm", "NAME", 1, {}, {}, &TOnline::SwitchRemove},
      {"shutdown", "[--in MIN] [--force]", 0, {"--in"}, {"--force"}, &TOnline::Power},
      {"reboot", "[--in MIN] [--force]", 0, {"--in"}, {"--force"}, &TOnline::Power},
      {"sleep", "[--in MIN] [--force]", 0, {"--in"}, {"--force"}, &TOnline::Power},
      {"hibernate", "[--in MIN] [--force]", 0, {"--in"}, {"--force"}, &TOnline::Power},
      {"cancel", "", 0, {}, {}, &TOnline::Cancel},
      {"wake", "NAME|MAC", 1, {}, {}, &TOnline::Wake},
      {"token add", "NAME", 1, {}, {}, &TOnline::TokenAdd},
      {"token list", "", 0, {}, {}, &TOnline::TokenList},
      {"token rm", "NAME", 1, {}, {}, &TOnline::TokenRemove},
  };
  return kCommands;
}

}  // namespace

// Returns false when no row matches, leaving the name to other handlers, and true once a handler
// has run. Handler exceptions pass through.
bool RunOnlineCommand(const std::string& name, const std::vector<std::string>& arguments,
                      const std::function<TApiClient()>& connect, std::ostream& out) {
  for (const TOnlineCommand& command : OnlineCommands()) {
    if (name != command.m_Name) {
      continue;
    }
    // Held in an optional so it can be built inside the try and still used after it.
    std::optional<TCommandArguments> parsed;
    try {
      parsed.emplace(name, arguments, command.m_Words, command.m_ValueOptions, command.m_Flags);
    } catch (const EUsageError& e) {
      // Only splitting errors gain the usage line: "cancel x" gives "cancel takes 0 arguments
      // besides its options" followed by "usage: nodrixctl [global options] cancel", with no
      // trailing blank for an empty synopsis. Usage errors thrown later by a handler are not
      // extended.
      throw EUsageError(std::string(e.what()) + "\nusage: nodrixctl [global options] " + name +
                        (*command.m_Synopsis != '\0' ? " " : "") + command.m_Synopsis);
    }
    TOnline online(connect, out);
    (online.*command.m_Handler)(*parsed);
    return true;
  }
  return false;
}
