#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mail/MailMessage.h"

class TFileIOManager;
class TLogger;

// Where queued messages survive a restart.
class TMailPersistence {
 public:
  virtual ~TMailPersistence() = default;
  // Stores the message under its id; a message loaded from the store is
  // not written again.
  virtual void Save(const std::string& msgId, const TMailMessage& message) = 0;
  // The stored message, marked persistent; none when it cannot be read.
  virtual TMailMessagePtr Load(const std::string& msgId) = 0;
  virtual std::vector<std::string> List() = 0;
  virtual void Delete(const std::string& msgId) = 0;
};

// One file per message: <folder>/<id>.eml holding the message's JSON form,
// pretty-printed, written and read through the data-file manager (which
// encrypts the folder's .eml files when they are registered so). Failures
// are logged at debug level and otherwise ignored: sending goes on.
class TMailPersistenceFile : public TMailPersistence {
 public:
  static constexpr const char* kExtension = ".eml";

  // folder: created when missing (mode 0700).
  TMailPersistenceFile(std::string folder, TFileIOManager& files);

  void Save(const std::string& msgId, const TMailMessage& message) override;
  TMailMessagePtr Load(const std::string& msgId) override;
  // The ids of the folder's files "<id>.eml" with a non-empty id.
  std::vector<std::string> List() override;
  void Delete(const std::string& msgId) override;

  std::string PathOf(const std::string& msgId) const {
    return m_DirectoryPath + msgId + kExtension;
  }

 private:
  const std::string m_DirectoryPath;  // ends with "/"
  TFileIOManager& m_Files;
  TLogger* m_Logger;  // "email"
};
