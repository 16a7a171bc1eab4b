/*
 * Keeps the API's bearer tokens. For each named token only a SHA-256 digest is held, in a map
 * keyed by name; Start loads it from the JSON store and Save rewrites it after each Create or
 * Remove. A per-run local token is also held as a digest, while its plain text goes to a file.
 * Authenticate digests the presented token and compares it with the local digest first, then with
 * each named digest, recording last use in memory only. Start must run before the local token is
 * accepted, and Stop withdraws it. Every member except IsValidName and the constructor takes
 * m_Lock.
 */
#include "webapp/api/ApiTokens.h"

#include <algorithm>
#include <filesystem>

#include "foundation/crypt/Base64.h"
#include "foundation/crypt/Crypt.h"
#include "foundation/crypt/Random.h"
#include "foundation/io/AtomicFile.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/json/JSON.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/TextCase.h"

namespace {

// 32 random bytes make 44 base64 characters, the last being one '=' pad. Without the pad that is
// 43, so a token is 47 characters with the prefix.
constexpr std::string_view kTokenPrefix = "nxt_";
constexpr size_t kTokenBytes = 32;

// The standard base64 alphabet is turned into base64url by mapping '+' to '-' and '/' to '_' and
// dropping '=', so the token needs no escaping in a header or URL.
std::string NewToken() {
  const std::vector<uint8_t> bytes = FillRandomBytes(kTokenBytes);
  std::string text =
      Base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  text.erase(std::remove(text.begin(), text.end(), '='), text.end());
  return std::string(kTokenPrefix) + text;
}

// Only this digest of a token is stored and compared, both for the local token and for named ones.
std::string Digest(std::string_view token) {
  return TCipherKeySha256(token).ToString();
}

// Compares every character whatever the first difference.
bool SameDigest(const std::string& a, const std::string& b) {
  // The size difference is folded in first, so digests of different lengths never compare equal,
  // even when one is a prefix of the other. The loop then covers the shorter length.
  unsigned difference = a.size() ^ b.size();
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  }
  return difference == 0;
}

}  // namespace

TApiTokens::TApiTokens(std::string dataDir, TFileIOManager& files, TLogger& logger,
                       const TClock& clock)
    : m_DataDir(std::move(dataDir)), m_Files(files), m_Logger(logger), m_Clock(clock) {}

void TApiTokens::Start() {
  TMutexLock lock(m_Lock);
  // Start rebuilds the map from the file, so tokens from an earlier Start do not survive it.
  m_Tokens.clear();
  const std::string storePath = m_DataDir + kStoreFile;
  // A store that does not exist yet means no named tokens, and nothing is logged.
  if (std::filesystem::exists(storePath)) {
    try {
      TJSONObjectPtr store = TJSONObject::LoadFromFile(m_Files, storePath);
      const TJSONObject& tokens = *store->GetValue("tokens");
      for (int i = 0; i < tokens.Count(); ++i) {
        const TJSONObject& item = tokens.GetArrayItem(i);
        // "digest", "name" and "created" are required, and a missing one throws into the catch
        // below. "lastUsed" falls back to 0, meaning never.
        TStored stored{item.GetValueString("digest"),
                       {item.GetValueString("name"), item.GetValueDateTime("created"),
                        item.GetValueDateTime("lastUsed", 0)}};
        // Keyed by the stored name; if the file holds one name twice, the later item wins.
        m_Tokens[stored.m_Info.m_Name] = std::move(stored);
      }
    } catch (const std::exception& e) {
      // Tokens read before the fault are dropped too, so a damaged store counts as holding none at
      // all.
      m_Tokens.clear();
      m_Logger.error("The API tokens could not be read from " + storePath + ": " +
                     DescribeException(e));
    }
  }
  // A new local token at every Start makes the one from the previous run stop working. The digest
  // is set before the file is written, so it stays set even when writing fails.
  const std::string token = NewToken();
  m_LocalDigest = Digest(token);
  try {
    ReplaceFileAtomically(m_DataDir + kLocalTokenFile, token + "\n");
  } catch (const std::exception& e) {
    m_Logger.error("The local API token could not be written: " + DescribeException(e));
  }
}

void TApiTokens::Stop() {
  TMutexLock lock(m_Lock);
  // With the digest empty, the check in Authenticate keeps any token from matching the local one.
  // The error_code overload of remove reports failure instead of throwing, and a missing file is
  // ignored.
  m_LocalDigest.clear();
  std::error_code error;
  std::filesystem::remove(m_DataDir + kLocalTokenFile, error);
}

std::optional<std::string> TApiTokens::Authenticate(std::string_view token) {
  // Strings without the prefix are refused before a digest is computed or the lock is taken.
  if (!token.starts_with(kTokenPrefix)) {
    return std::nullopt;
  }
  const std::string digest = Digest(token);
  TMutexLock lock(m_Lock);
  // The local token is checked first. Its name "local" is refused by Create in any case, so it
  // never collides with a named token.
  if (!m_LocalDigest.empty() && SameDigest(digest, m_LocalDigest)) {
    return kLocalName;
  }
  // Digests are compared with every stored one in turn, because the map is keyed by name, not by
  // digest.
  for (auto& [name, stored] : m_Tokens) {
    if (SameDigest(digest, stored.m_Digest)) {
      // Kept in memory; written with the next change of the store.
      stored.m_Info.m_LastUsed = m_Clock.Now();
      return name;
    }
  }
  return std::nullopt;
}

std::vector<TApiTokenInfo> TApiTokens::List() const {
  TMutexLock lock(m_Lock);
  std::vector<TApiTokenInfo> list;
  for (const auto& [name, stored] : m_Tokens) {
    list.push_back(stored.m_Info);
  }
  return list;
}

std::optional<std::string> TApiTokens::Create(const std::string& name) {
  TMutexLock lock(m_Lock);
  // The name is checked without case, both against "local" and against every stored name. For
  // example, with "CI" stored, Create("ci") returns none.
  if (SameText(name, kLocalName) || FindByName(name) != m_Tokens.end()) {
    return std::nullopt;
  }
  std::string token = NewToken();
  // The token is created now and has never been used (0). Only the digest enters the map; the
  // plain token is returned once.
  m_Tokens[name] = TStored{Digest(token), {name, m_Clock.Now(), 0}};
  try {
    // Save runs under the lock and writes every token, including last-use times Authenticate has
    // changed since the previous save.
    Save();
  } catch (...) {
    m_Tokens.erase(name);  // a token that is not stored would not outlive a restart
    throw;
  }
  return token;
}

bool TApiTokens::Remove(const std::string& name) {
  TMutexLock lock(m_Lock);
  const auto found = FindByName(name);
  if (found == m_Tokens.end()) {
    return false;
  }
  m_Tokens.erase(found);
  Save();
  return true;
}

// Only ASCII letters, digits, '.', '_' and '-' are allowed, from 1 to kMaxNameLength characters;
// the empty name is refused.
bool TApiTokens::IsValidName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameLength &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
         });
}

std::map<std::string, TApiTokens::TStored>::iterator TApiTokens::FindByName(
    const std::string& name) {
  // A linear find_if is used instead of map::find because names match without case, while the
  // map's key order is case-sensitive.
  return std::find_if(m_Tokens.begin(), m_Tokens.end(),
                      [&](const auto& entry) { return SameText(entry.first, name); });
}

// The whole store is rebuilt from the map and written in one call, so the file always holds the
// full set, never single changes.
void TApiTokens::Save() {
  TJSONObjectPtr tokens = TJSONObject::CreateArray();
  for (const auto& [name, stored] : m_Tokens) {
    TJSONObjectPtr item = TJSONObject::CreateObject();
    item->SetValueString("name", name);
    item->SetValueString("digest", stored.m_Digest);
    item->SetValueDateTime("created", stored.m_Info.m_Created);
    item->SetValueDateTime("lastUsed", stored.m_Info.m_LastUsed);
    tokens->AddArrayItem(std::move(item));
  }
  TJSONObjectPtr store = TJSONObject::CreateObject();
  store->SetValue("tokens", std::move(tokens));
  store->SaveToFile(m_Files, m_DataDir + kStoreFile, true);
}
