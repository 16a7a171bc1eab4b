#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/json/JSON.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Runtime.h"

// One plain-text e-mail. Address fields hold comma-separated lists.
// A message belongs to one thread at a time: whoever queues it hands it
// over with its ownership.
class TMailMessage : public TEntityObject {
 public:
  std::string m_Id;  // the queue id (32 hexadecimal digits) or empty
  std::string m_From;
  std::string m_Recipient;  // "To"
  std::string m_CC;
  std::string m_BCC;
  std::string m_ReplyTo;
  std::string m_Subject;
  std::string m_ContentBody;
  TDateTime m_Created = 0;    // when it was first queued
  bool m_Persistent = false;  // loaded from the queue folder, so already stored there

  // {"id", "from", "to", "cc", "bcc", "replyto", "subject", "body", "crtd"}.
  TJSONObjectPtr SaveToJSON() const;
  // Missing members give empty texts and date-time 0; anything but an
  // object is ignored.
  void LoadFromJSON(const TJSONObject& json);
  // The compact JSON form.
  std::string ToString() const override;
};

using TMailMessagePtr = std::unique_ptr<TMailMessage>;

// The addresses of a comma-separated list: each entry trimmed, empty ones
// left out.
std::vector<std::string> SplitAddresses(const std::string& list);

// A fresh random id of 32 lower-case hexadecimal digits (queue file names,
// Message-ID).
std::string NewMailId();
