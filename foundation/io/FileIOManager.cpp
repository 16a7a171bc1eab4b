/*
 * Keeps per-path encryption and compression settings, with reading and writing of data files
 * through them. SaveContent encrypts when the path's setting says so, then replaces the file
 * atomically; ReadContent decrypts content with a valid header. Settings live under lower-cased
 * paths, entries with "*" also listed as patterns, both guarded by m_FilesLock. One AES cipher
 * over one key serves every file under m_CipherLock.
 */
#include "foundation/io/FileIOManager.h"

#include <sstream>

#include "foundation/io/AtomicFile.h"
#include "foundation/io/FileErrors.h"
#include "foundation/io/FileHeader.h"
#include "foundation/io/PassPhrase.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Mutex.h"
#include "foundation/runtime/NoDestructor.h"
#include "foundation/runtime/TextCase.h"

namespace {

TLogger& IOLogger() {
  TLogger& logger = *TLogger::GetLogger("io", true);
  logger.SetDefaultThreadName("IO");
  return logger;
}

}  // namespace

void TFileIOMetadata::SetEncrypted(bool encrypted) {
  m_Encrypted = encrypted;
  if (m_Logger.IsInfoEnabled()) {
    m_Logger.info(std::string(encrypted ? "File encryption On: " : "File encryption Off: ") +
                  m_Path);
  }
}

void TFileIOMetadata::SetCompressed(bool compressed) {
  m_Compressed = compressed;
  if (m_Logger.IsInfoEnabled()) {
    m_Logger.info(std::string(compressed ? "File compression On: " : "File compression Off: ") +
                  m_Path);
  }
}

TFileIOManager& TFileIOManager::Instance() {
  static TNoDestructor<TFileIOManager> manager;
  return *manager;
}

// The cipher is built over a raw pointer to the key, so the key member must outlive it.
TFileIOManager::TFileIOManager() : m_Logger(IOLogger()) {
  m_DefaultKey = std::make_unique<TCipherKeySha256>(BuiltInPassPhrase());
  m_DefaultCipher = std::make_unique<TCipherAES>(m_DefaultKey.get());
}

void TFileIOManager::SetDefaultEncryptionKey(std::string_view keyData) {
  auto key = std::make_unique<TCipherKeySha256>(keyData);
  auto cipher = std::make_unique<TCipherAES>(key.get());
  if (m_Logger.IsInfoEnabled()) {
    // The start of the built-in key tells which key is in use; of an
    // installation's own key it would help whoever guesses its pass phrase.
    const bool builtIn = keyData == BuiltInPassPhrase();
    m_Logger.info("Default encryption key(" + std::to_string(key->GetLength()) +
                  "): " + (builtIn ? key->SaveToBase64().substr(0, 5) : "(own pass phrase)"));
  }
  TMutexLock lock(m_CipherLock);
  // The cipher is replaced before the key, so the old cipher is gone before its key is freed, and
  // under the lock RunCipher never sees a mismatched pair.
  m_DefaultCipher = std::move(cipher);
  m_DefaultKey = std::move(key);
}

TFileIOMetadata& TFileIOManager::GetFile(const std::string& path) {
  const std::string key = LowerCase(path);
  TMutexLock lock(m_FilesLock);
  // A new path gets an empty slot, filled below; the same path in any letter case returns the
  // first entry. Heap-held metadata keeps the pattern list's pointers valid as the table grows.
  auto [it, added] = m_FileTable.try_emplace(key);
  if (added) {
    it->second = std::make_unique<TFileIOMetadata>(key, m_Logger);
    if (key.find('*') != std::string::npos) {
      m_FilePatternTable.push_back(it->second.get());
    }
  }
  return *it->second;
}

bool TFileIOManager::IsEncryptionOn(const std::string& path) const {
  const std::string key = LowerCase(path);
  TMutexLock lock(m_FilesLock);
  // An exact entry wins even with encryption off; otherwise the first registered matching pattern
  // decides, and no match means plain.
  if (auto it = m_FileTable.find(key); it != m_FileTable.end()) {
    return it->second->Encrypted();
  }
  for (const TFileIOMetadata* pattern : m_FilePatternTable) {
    if (MatchesWildcard(key, pattern->Path())) {
      return pattern->Encrypted();
    }
  }
  return false;
}

bool TFileIOManager::IsEncryptedFormat(std::string_view bytes) {
  return TFileHeader::Read(bytes).IsValid();
}

std::string TFileIOManager::LoadContent(const std::string& path) const {
  return ReadContent(path).m_Text;
}

TFileIOManager::TContent TFileIOManager::ReadContent(const std::string& path) const {
  std::string content = ReadWholeFile(path);
  // A plain file is returned as read even where encryption is on; with auto-detect any file with a
  // valid header is decrypted.
  if ((m_AutoDetect || IsEncryptionOn(path)) && IsEncryptedFormat(content)) {
    try {
      return {DecryptContent(content), true};
    } catch (const EFileError& e) {
      throw EFileError(std::string(e.what()) + ": " + path);
    }
  }
  return {std::move(content), false};
}

void TFileIOManager::SaveContent(const std::string& path, std::string_view content) {
  if (IsEncryptionOn(path)) {
    ReplaceFileAtomically(path, EncryptContent(content));
  } else {
    ReplaceFileAtomically(path, content);
  }
}

std::string TFileIOManager::RunCipher(TStreamOperation operation, std::string_view input,
                                      const char* failure) const {
  std::istringstream source{std::string(input)};
  std::ostringstream output;
  uint64_t count = 0;
  {
    TMutexLock lock(m_CipherLock);
    count = ((*m_DefaultCipher).*operation)(source, output, input.size());
  }
  // The cipher returns the input bytes it processed; anything short of the whole input is failure.
  if (count != input.size()) {
    throw EFileError(failure);
  }
  return output.str();
}

std::string TFileIOManager::EncryptContent(std::string_view content) const {
  return TFileHeader(TCompressionType::ctNone, TEncryptionType::etAES).Write() +
         RunCipher(&TCipher::EncryptStream, content, "Encryption failed");
}

std::string TFileIOManager::DecryptContent(std::string_view bytes) const {
  const TFileHeader header = TFileHeader::Read(bytes);
  // A valid header always means AES; its encryption byte is not consulted.
  if (!header.IsValid()) {
    throw EFileError("Not an encrypted file");
  }
  // Byte 0 must lie between seven and the content size: with 20 bytes and byte 0 set to 9 the
  // cipher gets bytes 9 to 19.
  if (header.Length() < static_cast<int64_t>(TFileHeader::kSize) ||
      header.Length() > static_cast<int64_t>(bytes.size())) {
    throw EFileError("Damaged file header");
  }
  return RunCipher(&TCipher::DecryptStream, bytes.substr(static_cast<size_t>(header.Length())),
                   "Decryption failed");
}

bool MatchesWildcard(std::string_view text, std::string_view pattern) {
  // Iterative match with back-tracking to the last "*".
  size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  // Trailing stars match an empty rest, so "abc" matches "abc*".
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}
