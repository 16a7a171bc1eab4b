/*
 * Keeps each queued message as its own file in one folder, named by its id with the .eml
 * extension, and reads and writes it through the file I/O manager. Save skips messages already
 * marked persistent, and Load rebuilds a message and marks it. List recovers the ids from the file
 * names, and Delete removes a file. Failures are caught or reported through error codes and only
 * logged at debug level.
 */
#include "mail/MailPersistence.h"

#include <filesystem>

#include "foundation/io/FileIOManager.h"
#include "foundation/json/JSON.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/TextUtils.h"
#include "foundation/runtime/TextCase.h"

namespace fs = std::filesystem;

TMailPersistenceFile::TMailPersistenceFile(std::string folder, TFileIOManager& files)
    : m_DirectoryPath(WithTrailingSlash(folder)),
      m_Files(files),
      m_Logger(TLogger::GetLogger("email", true)) {
  // create_directories returns true only when it made the folder. So only a folder made here is
  // narrowed to owner-only access, and an existing folder keeps its mode. Errors land in error and
  // are ignored.
  std::error_code error;
  if (fs::create_directories(m_DirectoryPath, error)) {
    fs::permissions(m_DirectoryPath, fs::perms::owner_all, error);
  }
}

void TMailPersistenceFile::Save(const std::string& msgId, const TMailMessage& message) {
  // Messages from Load carry m_Persistent, so a message read back from the folder is never written
  // over.
  if (message.m_Persistent) {
    m_Logger->warn("Mail already persisted. Skipping save: " + msgId);
    return;
  }
  const std::string path = PathOf(msgId);
  try {
    // Any std::exception from the JSON or file layer is caught, so a failed save does not stop the
    // caller.
    m_Files.SaveContent(path, message.SaveToJSON()->ToString(true));
    m_Logger->debug("Mail persistence. Saved: " + msgId);
  } catch (const std::exception&) {
    m_Logger->debug("Could not save file: " + path);
  }
}

TMailMessagePtr TMailPersistenceFile::Load(const std::string& msgId) {
  const std::string path = PathOf(msgId);
  try {
    TJSONObjectPtr json = TJSONObject::LoadFromFile(m_Files, path);
    auto message = std::make_unique<TMailMessage>();
    message->LoadFromJSON(*json);
    // The flag tells a later Save that this file already exists.
    message->m_Persistent = true;
    m_Logger->debug("Mail persistence. Load: " + msgId);
    return message;
  } catch (const std::exception&) {
    m_Logger->debug("Could not load file: " + path);
    return nullptr;
  }
}

std::vector<std::string> TMailPersistenceFile::List() {
  std::vector<std::string> ids;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(m_DirectoryPath, error)) {
    const std::string name = entry.path().filename().string();
    // Only regular files whose names end with ".eml" count. Folders and other names are skipped.
    if (entry.is_regular_file(error) && EndsWith(kExtension, name)) {
      // For "abc.eml", 7 - 4 = 3 characters remain, giving the id "abc".
      const std::string id = name.substr(0, name.size() - std::string_view(kExtension).size());
      // A bare ".eml" or a name of only blanks gives no id. A name such as " a.eml" keeps " a"
      // untrimmed.
      if (!Trim(id).empty()) {
        ids.push_back(id);
      }
    }
  }
  m_Logger->debug("Mail persistence. List: " + std::to_string(ids.size()) + " items found");
  return ids;
}

void TMailPersistenceFile::Delete(const std::string& msgId) {
  const std::string path = PathOf(msgId);
  std::error_code error;
  // remove returns false both for a missing file and for an error, and both get the same log line.
  if (fs::remove(path, error)) {
    m_Logger->debug("Mail persistence. Deleted: " + msgId);
  } else {
    m_Logger->debug("Could not delete file: " + path);
  }
}
