/*
 * Exercises the readers and writers of the discovery messages through round trips and malformed
 * input. An advertisement written from a peer is read back and turned into an unverified peer. Odd
 * member types are tolerated rather than rejected, and end points without a usable port are
 * dropped. Check requests and answers survive a write and a read. Valid JSON that is not an object
 * gives none from the multicast reader but a JSONException from the check-answer reader, while
 * unparsable text throws.
 */
#include "peers/MulticastMessage.h"

#include <gtest/gtest.h>

namespace {

TEST(MulticastMessageTest, AdvertisementRoundTrip) {
  TPeer myself;
  myself.m_GlobalId = "ME";
  myself.m_Name = "box";
  myself.m_Additional = R"({"sw":true})";
  TPeerEndPoint endPoint;
  endPoint.m_Host = "10.0.0.1";
  endPoint.m_Port = 2388;
  myself.AddEndPoint(endPoint);
  const std::string text = AdvertisementText(myself);
  // The expected text fixes member order and compactness: "v", "s", "t" and "ep" first, then "c"
  // holding "n" and the additional data embedded as a JSON object rather than as a string.
  EXPECT_EQ(text,
            R"({"v":1,"s":"ME","t":0,"ep":["10.0.0.1:2388"],"c":{"n":"box","add":{"sw":true}}})");
  const std::optional<TMulticastMessage> message = ReadMulticastMessage(text);
  ASSERT_TRUE(message.has_value());
  // The 100.0 passed in becomes m_LastSeen, and a peer built from an advertisement always starts
  // unverified.
  const TPeer peer = PeerFromAdvertisement(*message, 100.0);
  EXPECT_EQ(peer.m_GlobalId, "ME");
  EXPECT_EQ(peer.m_Name, "box");
  EXPECT_EQ(peer.m_Additional, R"({"sw":true})");
  EXPECT_EQ(peer.m_LastSeen, 100.0);
  EXPECT_FALSE(peer.m_Verified);
  ASSERT_EQ(peer.EndPoints().size(), 1u);
  EXPECT_EQ(peer.EndPoints().begin()->first, "10.0.0.1:2388");
}

TEST(MulticastMessageTest, ReaderToleratesOddMembers) {
  struct Case {
    const char* text;
    uint8_t type;
    size_t endPoints;
  };
  const Case cases[] = {
      {R"({"s":"a","t":0,"ep":["1.2.3.4:1","1.2.3.4:1",5,"1.2.3.5:2"]})", 0, 2},
      {R"({"s":"a","t":1,"ep":["1.2.3.4:1"]})", 255, 1},
      {R"({"s":"a","ep":"1.2.3.4:1"})", 255, 0},
      {R"({"s":7,"t":"0"})", 255, 0},
  };
  for (const Case& c : cases) {
    const std::optional<TMulticastMessage> message = ReadMulticastMessage(c.text);
    ASSERT_TRUE(message.has_value()) << c.text;
    EXPECT_EQ(message->m_MsgType, c.type) << c.text;
    EXPECT_EQ(message->m_EndPoints.size(), c.endPoints) << c.text;
  }
  // An array is valid JSON but not an object, so the reader returns none instead of throwing.
  EXPECT_FALSE(ReadMulticastMessage("[1,2]").has_value());
  EXPECT_THROW(ReadMulticastMessage("{not json"), JSONException);
}

TEST(MulticastMessageTest, EndPointsWithoutUsablePortAreLeftOut) {
  TMulticastMessage message;
  message.m_SenderId = "P";
  message.m_EndPoints = {"10.0.0.1",   "10.0.0.2:0",  ":2388",
                         "10.0.0.3:x", "10.0.0.4:-5", "10.0.0.5:2388"};
  const TPeer peer = PeerFromAdvertisement(message, 0);
  ASSERT_EQ(peer.EndPoints().size(), 1u);
  EXPECT_EQ(peer.EndPoints().begin()->first, "10.0.0.5:2388");
}

TEST(MulticastMessageTest, CheckRequestAndAnswerRoundTrip) {
  TPeer from;
  from.m_GlobalId = "F";
  TPeer to;
  to.m_GlobalId = "T";
  TPeer other;
  other.m_GlobalId = "O";
  other.m_Verified = true;
  // The verified flag of the listed peer "O" must survive the request text.
  const TCheckRequest request = ReadCheckRequest(CheckRequestText(from, to, {{"O", other}}));
  EXPECT_EQ(request.m_From.m_GlobalId, "F");
  EXPECT_EQ(request.m_To.m_GlobalId, "T");
  ASSERT_EQ(request.m_Peers.count("O"), 1u);
  EXPECT_TRUE(request.m_Peers.at("O").m_Verified);
  const TCheckAnswer answer = ReadCheckAnswer(CheckAnswerText(from, {}));
  EXPECT_EQ(answer.m_Self.m_GlobalId, "F");
  EXPECT_TRUE(answer.m_Peers.empty());
  // A JSON string is not an answer object, so reading it raises rather than returning an empty
  // answer.
  EXPECT_THROW(ReadCheckAnswer("\"text\""), JSONException);
}

}  // namespace
