/*
 * Parses a URI text into scheme, user information, host, port, path, query and fragment, all
 * inside the TUriScheme constructor. The text is split first and each piece is percent-decoded
 * only afterwards, so encoded separators such as "%3F" never cause a split. The scheme is matched
 * against a fixed name table whose positions are the TUriSchemeType values. URI rebuilds text from
 * the stored parts, SaveToJSON writes the non-empty ones, and ToString masks the password.
 */
#include "peers/Uri.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "foundation/runtime/TextCase.h"

namespace {

// Positions must match TUriSchemeType, since SchemeByName casts an index to the enum and
// UriSchemeName indexes by it.
constexpr const char* kSchemeNames[] = {
    "undefined", "unsupported", "http",  "https", "ftp",   "ftps",  "file", "dns",
    "mailto",    "pop",         "pops",  "smtp",  "smtps", "tcp",   "ping", "imap",
    "imaps",     "ldap",        "ldaps", "ntp",   "nntp",  "nntps", "tftp", "plugin",
};

// For example, " HTTPS " is lower-cased and trimmed to "https", which matches index 3.
TUriSchemeType SchemeByName(const std::string& name) {
  std::string key = LowerCase(name);
  while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) {
    key.pop_back();
  }
  while (!key.empty() && std::isspace(static_cast<unsigned char>(key.front()))) {
    key.erase(0, 1);
  }
  // Starting at 2 keeps "undefined" and "unsupported" from ever matching by name; unknown names
  // fall through to scUnsupported.
  for (size_t i = 2; i < std::size(kSchemeNames); ++i) {
    if (key == kSchemeNames[i]) {
      return static_cast<TUriSchemeType>(i);
    }
  }
  return TUriSchemeType::scUnsupported;
}

bool ValidSchemeName(const std::string& name) {
  // An empty name is accepted because text without a scheme leaves m_SchemeName empty.
  if (name.empty()) {
    return true;
  }
  if (!std::isalpha(static_cast<unsigned char>(name[0]))) {
    return false;
  }
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Codes 1 to 254 become their character; others are removed.
std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two characters must follow the '%', so a trailing "%4" throws rather than reading past the
    // end.
    const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      throw EUriParseException("Uri wrongly encoded: " + text);
    }
    const int code = high * 16 + low;
    // "a%41b" decodes to "aAb", while "%00" and "%FF" are dropped entirely.
    if (code >= 1 && code <= 254) {
      out += static_cast<char>(code);
    }
    // Skips the two hex digits just consumed.
    i += 2;
  }
  return out;
}

// Splits at the first separator; the rest is empty without it.
std::pair<std::string, std::string> SplitFirst(const std::string& text, char separator) {
  const size_t at = text.find(separator);
  if (at == std::string::npos) {
    return {text, ""};
  }
  return {text.substr(0, at), text.substr(at + 1)};
}

}  // namespace

const char* UriSchemeName(TUriSchemeType type) {
  // Relies on every enum value being a valid index into kSchemeNames.
  return kSchemeNames[static_cast<size_t>(type)];
}

TUriScheme::TUriScheme(const std::string& uri) {
  std::string text = uri;
  // Only the last "@" separates the user information.
  while (std::count(text.begin(), text.end(), '@') > 1) {
    // Each pass escapes the first '@', so "a@b@host" becomes "a%40b@host"; decoding later restores
    // the '@' inside the user name.
    text.replace(text.find('@'), 1, "%40");
  }
  std::string rest = text;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    const size_t slash = text.find('/');
    // A colon before any slash marks a scheme. In "host/a:b" the slash comes first, so http is
    // assumed and "//" is prepended, making "host" the authority.
    if (slash == std::string::npos || slash > colon) {
      m_SchemeName = text.substr(0, colon);
      m_Scheme = SchemeByName(m_SchemeName);
      rest = text.substr(colon + 1);
    } else {
      m_SchemeName = "http";
      m_Scheme = TUriSchemeType::scHttp;
      rest = "//" + text;
    }
  }
  // Validation runs on the raw name before lower-casing.
  if (!ValidSchemeName(m_SchemeName)) {
    throw EUriParseException("Invalid scheme: " + m_SchemeName);
  }
  m_SchemeName = LowerCase(m_SchemeName);

  std::string hierarchical;
  std::string query;
  std::string fragment;
  // When a '?' exists, the fragment is searched only after it, so "a#b?c" gives hierarchical part
  // "a#b" and query "c".
  if (rest.find('?') != std::string::npos) {
    std::tie(hierarchical, query) = SplitFirst(rest, '?');
    std::tie(query, fragment) = SplitFirst(query, '#');
  } else {
    std::tie(hierarchical, fragment) = SplitFirst(rest, '#');
  }
  std::string authority;
  std::string path = hierarchical;
  // For example, "//h:80/p" yields authority "h:80" and path "/p". Without a leading "//" there is
  // no authority and the whole part is the path.
  if (hierarchical.starts_with("//")) {
    const size_t slash = hierarchical.find('/', 2);
    authority = hierarchical.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    path = slash == std::string::npos ? "" : hierarchical.substr(slash);
  }
  std::string userInfo;
  std::string hostPort = authority;
  if (authority.find('@') != std::string::npos) {
    std::tie(userInfo, hostPort) = SplitFirst(authority, '@');
  }
  std::string credentials = userInfo;
  if (const size_t semicolon = userInfo.find(';'); semicolon != std::string::npos) {
    const std::string option = userInfo.substr(semicolon + 1);
    // With user info "u;AUTH=PLAIN", m_Auth becomes "PLAIN" and only "u" remains as credentials.
    // Other options stay part of the credentials, and m_Auth is not percent-decoded.
    if (option.starts_with("AUTH=") || option.starts_with("auth=")) {
      m_Auth = option.substr(5);
      credentials = userInfo.substr(0, semicolon);
    }
  }
  const auto [user, password] = SplitFirst(credentials, ':');
  const auto [host, port] = SplitFirst(hostPort, ':');
  // The port is checked only when a colon is present. "h:" with an empty port throws, as does
  // "h:0" or "h:70000". Otherwise m_Port keeps its initial value.
  if (hostPort.find(':') != std::string::npos) {
    int number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (error != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) {
      throw EUriParseException("Invalid port number: " + port);
    }
    m_Port = number;
  }
  m_Query = PercentDecode(query);
  m_Fragment = PercentDecode(fragment);
  m_HierarchicalPart = PercentDecode(hierarchical);
  m_Authority = PercentDecode(authority);
  m_UserInfo = PercentDecode(userInfo);
  m_Username = PercentDecode(user);
  m_Password = PercentDecode(password);
  m_Host = PercentDecode(host);
  m_Path = PercentDecode(path);
}

std::string TUriScheme::URI() const {
  // The authority needs no separate handling because it is already inside the hierarchical part.
  // The parts are joined as stored, in decoded form.
  std::string text =
      m_SchemeName.empty() ? m_HierarchicalPart : m_SchemeName + ":" + m_HierarchicalPart;
  if (!m_Query.empty()) {
    text += "?" + m_Query;
  }
  if (!m_Fragment.empty()) {
    text += "#" + m_Fragment;
  }
  return text;
}

TJSONObjectPtr TUriScheme::SaveToJSON() const {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  const std::pair<const char*, const std::string*> texts[] = {
      {"schemename", &m_SchemeName},
      {"hierarchical", &m_HierarchicalPart},
      {"query", &m_Query},
      {"fragment", &m_Fragment},
      {"authority", &m_Authority},
      {"userinfo", &m_UserInfo},
      {"host", &m_Host},
      {"path", &m_Path},
      {"user", &m_Username},
      {"pswd", &m_Password},
  };
  // Empty parts are left out, the port is left out when -1, and the scheme name is always written.
  for (const auto& [key, value] : texts) {
    if (!value->empty()) {
      json->SetValueString(key, *value);
    }
  }
  if (m_Port != -1) {
    json->SetValueNumber("port", m_Port);
  }
  json->SetValueString("scheme", UriSchemeName(m_Scheme));
  return json;
}

std::string TUriScheme::ToString() const {
  TJSONObjectPtr json = SaveToJSON();
  // "pswd" is always set, so the text shows "***" even when there is no password.
  json->SetValueString("pswd", "***");
  return json->Serialize();
}
