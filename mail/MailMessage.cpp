/*
 * Converts a mail message to and from its JSON object form, and holds the address-list splitter
 * and random id maker used across the mail code. SaveToJSON writes nine members in a fixed order.
 * LoadFromJSON reads the same keys back with empty or zero defaults. ToString serializes the saved
 * form.
 */
#include "mail/MailMessage.h"

#include "foundation/crypt/Random.h"
#include "foundation/misc/TextUtils.h"
#include "foundation/runtime/TextCase.h"

TJSONObjectPtr TMailMessage::SaveToJSON() const {
  TJSONObjectPtr json = TJSONObject::CreateObject();
  json->SetValueString("id", m_Id);
  json->SetValueString("from", m_From);
  json->SetValueString("to", m_Recipient);
  json->SetValueString("cc", m_CC);
  json->SetValueString("bcc", m_BCC);
  json->SetValueString("replyto", m_ReplyTo);
  json->SetValueString("subject", m_Subject);
  json->SetValueString("body", m_ContentBody);
  json->SetValueDateTime("crtd", m_Created);
  return json;
}

void TMailMessage::LoadFromJSON(const TJSONObject& json) {
  if (!json.IsObject()) {
    return;
  }
  m_Id = json.GetValueString("id", "");
  m_From = json.GetValueString("from", "");
  m_Recipient = json.GetValueString("to", "");
  m_CC = json.GetValueString("cc", "");
  m_BCC = json.GetValueString("bcc", "");
  m_ReplyTo = json.GetValueString("replyto", "");
  m_Subject = json.GetValueString("subject", "");
  m_ContentBody = json.GetValueString("body", "");
  // m_Persistent is not part of the JSON form. A load leaves it as it was, and the caller sets it.
  m_Created = json.GetValueDateTime("crtd", 0);
}

std::string TMailMessage::ToString() const {
  return SaveToJSON()->Serialize();
}

std::vector<std::string> SplitAddresses(const std::string& list) {
  std::vector<std::string> addresses;
  for (const std::string& entry : SplitList(',', list)) {
    // Trim gives a view into entry, so emplace_back copies it into a string while entry still
    // exists.
    const std::string_view address = Trim(entry);
    if (!address.empty()) {
      addresses.emplace_back(address);
    }
  }
  return addresses;
}

std::string NewMailId() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  // Each of the 16 random bytes gives two digits, high nibble first. Byte 167 gives 167 >> 4 = 10,
  // which is 'a', and 167 & 0x0F = 7, which is '7', so "a7". Sixteen bytes make 32 digits.
  for (uint8_t byte : FillRandomBytes(16)) {
    id += kHex[byte >> 4];
    id += kHex[byte & 0x0F];
  }
  return id;
}
