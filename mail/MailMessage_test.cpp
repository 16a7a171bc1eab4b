/*
 * Unit tests for the mail message's JSON form, its loading defaults, the address-list splitter and
 * the id maker.
 */
#include "mail/MailMessage.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/runtime/DateTime.h"

namespace {

TEST(MailMessageTest, JsonFormHasTheMembersInOrderAndReadsBack) {
  TMailMessage message;
  message.m_Id = "0123456789abcdef0123456789abcdef";
  message.m_From = "nodrix@example.org";
  message.m_Recipient = "ana@example.org";
  message.m_CC = "cc@example.org";
  message.m_BCC = "bcc@example.org";
  message.m_ReplyTo = "reply@example.org";
  message.m_Subject = "Nodrix activado - Ñandú";
  message.m_ContentBody = "Hola,\r\n\r\nAcción: Apagado";
  message.m_Created = EncodeDateTime(2026, 12, 13, 10, 5, 9, 0);

  const TJSONObjectPtr json = message.SaveToJSON();
  const char* keys[] = {"id", "from", "to", "cc", "bcc", "replyto", "subject", "body", "crtd"};
  // SaveToJSON must write exactly these nine keys, in this order.
  ASSERT_EQ(json->Count(), 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(json->GetKey(i), keys[i]);
  }
  EXPECT_TRUE(json->GetValue("crtd")->IsDateTime());

  TMailMessage copy;
  // The round trip goes through the pretty-printed text and a fresh parse, not through the object
  // itself.
  copy.LoadFromJSON(*TJSONObject::Parse(json->ToString(true)));
  // Comparing the compact forms checks every member at once, including texts outside ASCII and CR
  // LF.
  EXPECT_EQ(copy.ToString(), message.ToString());
  EXPECT_EQ(copy.m_Subject, message.m_Subject);
  // The JSON form keeps whole seconds.
  EXPECT_NEAR(copy.m_Created, message.m_Created, 1.0 / 86400);
}

TEST(MailMessageTest, MissingMembersLoadEmptyAndOtherValuesAreIgnored) {
  TMailMessage message;
  message.LoadFromJSON(*TJSONObject::Parse(R"({"to":"ana@example.org"})"));
  EXPECT_EQ(message.m_Recipient, "ana@example.org");
  EXPECT_EQ(message.m_From, "");
  EXPECT_EQ(message.m_Subject, "");
  EXPECT_EQ(message.m_Created, 0);

  // An array is not an object, so the load returns early and the earlier recipient stays.
  message.LoadFromJSON(*TJSONObject::Parse("[1,2]"));
  EXPECT_EQ(message.m_Recipient, "ana@example.org");
}

TEST(MailMessageTest, AddressListsDropBlanksAndEmptyEntries) {
  struct TCase {
    const char* m_List;
    std::vector<std::string> m_Addresses;
  };
  // The cases cover blanks around entries, empty entries between commas, a trailing comma, a list
  // of only blanks, and the empty text.
  const TCase cases[] = {
      {" ana@example.org , ,luis@example.org ,", {"ana@example.org", "luis@example.org"}},
      {"ana@example.org", {"ana@example.org"}},
      {" , ", {}},
      {"", {}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SplitAddresses(c.m_List), c.m_Addresses) << c.m_List;
  }
}

TEST(MailMessageTest, NewIdsAreThirtyTwoHexDigitsAndDiffer) {
  std::set<std::string> ids;
  // With 128 random bits, any repeat among 50 ids would point to a faulty random source rather
  // than chance.
  for (int i = 0; i < 50; ++i) {
    const std::string id = NewMailId();
    EXPECT_EQ(id.size(), 32U);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 50U);
}

}  // namespace
