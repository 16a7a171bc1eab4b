/*
 * Tests message creation, cloning, the hop limit and the debug text. It also checks how a handler
 * context parses payloads: which texts give JSON values, that parsing happens once, and that
 * reading a field of a non-JSON payload throws.
 */
#include "desktop/ActorMessage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::MatchesRegex;

TEST(ActorMessage, CreateKeepsTheFourValues) {
  const auto message = TActorMessage::Create("helper.idle", "{\"idle\":5}", 77, 3);
  EXPECT_EQ(message->GetRecipient(), "helper.idle");
  EXPECT_EQ(message->GetMessage(), "{\"idle\":5}");
  EXPECT_EQ(message->GetTimeToLive(), 77);
  EXPECT_EQ(message->GetHops(), 3);
}

TEST(ActorMessage, CloneIsAnIndependentCopy) {
  const auto original = TActorMessage::Create("a", "payload", 10000, 1);
  ASSERT_TRUE(original->IsClonable());
  // CloneAs gives a separate object, so raising the copy's hops to 2 leaves the original at 1.
  const auto copy = CloneAs(*original);
  ASSERT_NE(copy.get(), original.get());
  copy->IncreaseHops();
  EXPECT_EQ(copy->GetRecipient(), "a");
  EXPECT_EQ(copy->GetMessage(), "payload");
  EXPECT_EQ(copy->GetTimeToLive(), 10000);
  EXPECT_EQ(copy->GetHops(), 2);
  EXPECT_EQ(original->GetHops(), 1);
}

TEST(ActorMessage, IncreaseHopsStopsAtTheTopInsteadOfWrappingToLocal) {
  // Starting at 254, one increase reaches 255 and the next stays there.
  const auto message = TActorMessage::Create("a", "", 1, 254);
  message->IncreaseHops();
  EXPECT_EQ(message->GetHops(), 255);
  message->IncreaseHops();
  EXPECT_EQ(message->GetHops(), 255);
}

TEST(ActorMessage, ToStringNamesClassAddressAndValues) {
  const auto message = TActorMessage::Create("svc.manual.action", "{}", 10000, 0);
  // The address is matched as uppercase hex of any length, since it changes from run to run; dots
  // and braces are escaped for the regex.
  EXPECT_THAT(message->ToString(),
              MatchesRegex("TActorMessage@[0-9A-F]+\\[Recipient=svc\\.manual\\.action, Msg=\\{\\}, "
                           "TimeToLive=10000, Hops=0\\]"));
}

struct TAsJsonCase {
  const char* m_Description;
  const char* m_Payload;
  TJSONType m_Expected;
};

// Test names show the row's description.
void PrintTo(const TAsJsonCase& row, std::ostream* os) {
  *os << row.m_Description;
}

class ActorContextAsJson : public ::testing::TestWithParam<TAsJsonCase> {};

TEST_P(ActorContextAsJson, ParsesOrGivesNull) {
  const TAsJsonCase& row = GetParam();
  const TActorMessage message("a", row.m_Payload, 10000, 0);
  TActorContext context(message);
  EXPECT_EQ(context.AsJson().JSONType(), row.m_Expected) << row.m_Description;
}

// Each row pairs a payload with the JSON type expected. The four non-JSON payloads, empty and
// cut-off text included, must all give null.
INSTANTIATE_TEST_SUITE_P(
    Payloads, ActorContextAsJson,
    ::testing::Values(TAsJsonCase{"empty payload", "", TJSONType::jtNull},
                      TAsJsonCase{"plain text", "msg from server", TJSONType::jtNull},
                      TAsJsonCase{"cut-off object", "{\"uid\":\"a\"", TJSONType::jtNull},
                      TAsJsonCase{"bad number", "{\"idle\":1-2}", TJSONType::jtNull},
                      TAsJsonCase{"object", "{\"uid\":\"a\"}", TJSONType::jtObject},
                      TAsJsonCase{"array", "[1,2]", TJSONType::jtArray},
                      TAsJsonCase{"number", "42", TJSONType::jtNumber}));

TEST(ActorContext, AsJsonParsesOnceAndKeepsTheValue) {
  const TActorMessage message("a", "{\"uid\":\"bob\",\"idle\":7}", 10000, 0);
  TActorContext context(message);
  const TJSONObject& first = context.AsJson();
  // The same address on a second call shows that the value was kept, not parsed again.
  EXPECT_EQ(&context.AsJson(), &first);
  EXPECT_EQ(first.GetValueString("uid"), "bob");
  EXPECT_EQ(first.GetValueNumber("idle"), 7);
  // The context refers to the message it was built from, not to a copy.
  EXPECT_EQ(&context.GetMessage(), &message);
}

TEST(ActorContext, ReadingAFieldOfANonJsonPayloadRaises) {
  const TActorMessage message("a", "not json", 10000, 0);
  TActorContext context(message);
  // AsJson itself returns null without raising; the exception comes from reading a field of that
  // null.
  EXPECT_THROW(context.AsJson().GetValueString("uid"), JSONException);
}
