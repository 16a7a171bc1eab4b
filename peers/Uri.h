#pragma once

#include <string>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Exceptions.h"

enum class TUriSchemeType {
  scUndefined,
  scUnsupported,
  scHttp,
  scHttps,
  scFtp,
  scFtps,
  scFile,
  scDns,
  scMailto,
  scPop,
  scPops,
  scSmtp,
  scSmtps,
  scTcp,
  scPing,
  scImap,
  scImaps,
  scLdap,
  scLdaps,
  scNtp,
  scNntp,
  scNntps,
  scTftp,
  scPlugin,
};

// "undefined", "unsupported", "http", ...
const char* UriSchemeName(TUriSchemeType type);

class EUriParseException : public Exception {
 public:
  using Exception::Exception;
};

// A URI split into its parts, percent-decoded. A text whose first ":" comes
// after a "/" is read as an http address without scheme.
class TUriScheme {
 public:
  // Raises EUriParseException "Invalid scheme: ", "Invalid port number: " or
  // "Uri wrongly encoded: ".
  explicit TUriScheme(const std::string& uri);

  // Scheme name + ":" + hierarchical part, then "?" query and "#" fragment
  // when present.
  std::string URI() const;
  bool Equals(const TUriScheme& other) const { return URI() == other.URI(); }
  TJSONObjectPtr SaveToJSON() const;
  // The compact JSON with the password hidden.
  std::string ToString() const;

  std::string m_SchemeName;
  std::string m_HierarchicalPart;
  std::string m_Query;
  std::string m_Fragment;
  TUriSchemeType m_Scheme = TUriSchemeType::scUndefined;
  std::string m_Authority;
  std::string m_UserInfo;
  std::string m_Username;
  std::string m_Password;
  std::string m_Host;
  int m_Port = -1;
  std::string m_Path;
  std::string m_Auth;
};
