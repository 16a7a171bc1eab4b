#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/crypt/Crypt.h"
#include "foundation/runtime/Mutex.h"

class TLogger;

// What the manager knows of one path (or path pattern with "*" and "?").
class TFileIOMetadata {
 public:
  TFileIOMetadata(std::string path, TLogger& logger) : m_Path(std::move(path)), m_Logger(logger) {}

  const std::string& Path() const { return m_Path; }  // lower case
  bool Encrypted() const { return m_Encrypted; }
  void SetEncrypted(bool encrypted);
  // Stored only; nothing compresses.
  bool Compressed() const { return m_Compressed; }
  void SetCompressed(bool compressed);

 private:
  const std::string m_Path;
  TLogger& m_Logger;
  std::atomic<bool> m_Encrypted{false};
  std::atomic<bool> m_Compressed{false};
};

// Reads and writes whole data files, encrypting the registered ones with
// AES-256 under the default key and recognising encrypted files by their
// seven-byte header. Safe for use by any number of threads.
class TFileIOManager {
 public:
  static TFileIOManager& Instance();

  // The default key is the built-in pass phrase's until it is replaced.
  TFileIOManager();

  // The default key becomes the SHA-256 digest of keyData.
  void SetDefaultEncryptionKey(std::string_view keyData);
  bool GetAutoDetectFormat() const { return m_AutoDetect; }
  void SetAutoDetectFormat(bool autoDetect) { m_AutoDetect = autoDetect; }

  // The metadata of a path, registered on first use. Paths compare lower-cased.
  TFileIOMetadata& GetFile(const std::string& path);
  // Registered as encrypted, directly or through the first matching pattern.
  bool IsEncryptionOn(const std::string& path) const;

  // The plain content: decrypted when the file carries the header and the
  // path is registered as encrypted or detection is on. EFOpenError when the
  // file cannot be read, EFileError when its header is damaged.
  std::string LoadContent(const std::string& path) const;
  // The same, and whether the file was stored encrypted: such content is
  // secret, and under a wrong key it is random bytes.
  struct TContent {
    std::string m_Text;
    bool m_Decrypted = false;
  };
  TContent ReadContent(const std::string& path) const;
  // Replaces the file atomically (see ReplaceFileAtomically), encrypted when
  // the path is registered so. A failure raises and leaves the old file.
  void SaveContent(const std::string& path, std::string_view content);

  // The file format without a file: header + encrypted bytes, and back.
  std::string EncryptContent(std::string_view content) const;
  // Raises EFileError when the bytes are not in the encrypted format.
  std::string DecryptContent(std::string_view bytes) const;
  static bool IsEncryptedFormat(std::string_view bytes);

 private:
  using TStreamOperation = uint64_t (TCipher::*)(std::istream&, std::ostream&, uint64_t);
  // Runs the default cipher over the whole input; raises EFileError(failure)
  // when it stops short.
  std::string RunCipher(TStreamOperation operation, std::string_view input,
                        const char* failure) const;

  TLogger& m_Logger;
  std::atomic<bool> m_AutoDetect{false};

  mutable TMutex m_FilesLock;
  std::map<std::string, std::unique_ptr<TFileIOMetadata>> m_FileTable
      NODRIX_GUARDED_BY(m_FilesLock);
  std::vector<TFileIOMetadata*> m_FilePatternTable
      NODRIX_GUARDED_BY(m_FilesLock);  // in registration order

  // A cipher carries the state of the operation under way: one at a time.
  mutable TMutex m_CipherLock;
  std::unique_ptr<TCipherKeySha256> m_DefaultKey NODRIX_GUARDED_BY(m_CipherLock);
  std::unique_ptr<TCipherAES> m_DefaultCipher NODRIX_GUARDED_BY(m_CipherLock);
};

// "*" matches any run of characters, "?" one character.
bool MatchesWildcard(std::string_view text, std::string_view pattern);
