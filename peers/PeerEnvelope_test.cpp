/*
 * Tests TPeerEnvelope as two computers would use it: a sender and a receiver envelope share one
 * derived key, and each has its own fake clock, so skew and the passing of time can be set per
 * side. Each test seals on one side and checks either the text the other side opens or the exact
 * refusal reason, which Refusal turns into a string that can be compared. SetUp gives both
 * envelopes their key before any test body runs, because an envelope without a key refuses to seal
 * or open.
 */
#include "peers/PeerEnvelope.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/crypt/Base64.h"
#include "tests/support/CapturingLogHandler.h"

namespace {

using enum TPeerMessageKind;

// Cheap enough for tests; the production cost is checked on its own.
constexpr TScryptCost kTestCost{16, 1, 1};

// One named logger serves every envelope here, so a capture on it sees the old-format lines of
// whichever envelope writes them.
TLogger& Logger() {
  return *TLogger::GetLogger("envelope-test", true);
}

// The reason an envelope gives for refusing, or "" when it opens.
std::string Refusal(TPeerEnvelope& envelope, TPeerMessageKind kind, const std::string& message,
                    const std::string& request = "") {
  // Only EPeerMessageRefused is caught; any other exception escapes and fails the test, so it
  // cannot pass as a refusal.
  try {
    envelope.Open(kind, message, request);
    return "";
  } catch (const EPeerMessageRefused& e) {
    return e.what();
  }
}

// Two computers with the same pass phrase; each has its own clock.
class PeerEnvelopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both sides derive the key from the same phrase at the same cost and so get the same 32
    // bytes, as two installations with one pass phrase would.
    const std::string key = DeriveNetworkKey("shared network words", kTestCost);
    m_Sender.SetKey(key);
    m_Receiver.SetKey(key);
  }

  // Both clocks start at the same moment, so a message is fresh unless a test moves one of the
  // clocks.
  TFakeClock m_SenderClock{EncodeDateTime(2026, 5, 1, 12, 0, 0)};
  TFakeClock m_ReceiverClock{EncodeDateTime(2026, 5, 1, 12, 0, 0)};
  TPeerEnvelope m_Sender{Logger(), m_SenderClock};
  TPeerEnvelope m_Receiver{Logger(), m_ReceiverClock};
};

// All seven kinds, for the loops that check that each kind opens as itself and as no other.
constexpr TPeerMessageKind kAllKinds[] = {pmAdvertisement, pmCheckRequest, pmCheckAnswer,
                                          pmSyncRequest,   pmSyncAnswer,   pmActionRequest,
                                          pmActionAnswer};

TEST_F(PeerEnvelopeTest, WhatOneSealsTheOtherOpensOnceAsTheSameKind) {
  for (TPeerMessageKind kind : kAllKinds) {
    const std::string sealed = m_Sender.Seal(kind, "{\"hello\":1}");
    // The JSON travels only as ciphertext, so none of its words may appear in the sealed bytes.
    EXPECT_EQ(sealed.find("hello"), std::string::npos) << "the text never shows";
    EXPECT_EQ(m_Receiver.Open(kind, sealed), "{\"hello\":1}");
    // A second opening of the same bytes finds its nonce already remembered.
    EXPECT_EQ(Refusal(m_Receiver, kind, sealed), "Replayed");
  }
  // Identical kind and text still give different bytes, because every Seal draws a new random
  // nonce.
  EXPECT_NE(m_Sender.Seal(pmSyncRequest, "same"), m_Sender.Seal(pmSyncRequest, "same"))
      << "a fresh nonce every time";
  const std::string request = m_Sender.Seal(pmSyncRequest, "push");
  // The kind is authenticated beside the ciphertext, so the wrong kind fails the tag and gets the
  // same reason as a forgery.
  EXPECT_EQ(Refusal(m_Receiver, pmAdvertisement, request), "Not authentic")
      << "played on another path";
}

TEST_F(PeerEnvelopeTest, AMessageOpensAsNoOtherKind) {
  for (TPeerMessageKind sealedAs : kAllKinds) {
    for (TPeerMessageKind openedAs : kAllKinds) {
      if (openedAs != sealedAs) {
        // Each of the 42 ordered pairs of different kinds (7 × 6) must fail authentication.
        EXPECT_EQ(Refusal(m_Receiver, openedAs, m_Sender.Seal(sealedAs, "{}")), "Not authentic")
            << static_cast<int>(sealedAs) << " opened as " << static_cast<int>(openedAs);
      }
    }
  }
}

TEST_F(PeerEnvelopeTest, AnAnswerOpensOnlyForTheRequestItAnswers) {
  const std::pair<TPeerMessageKind, TPeerMessageKind> paths[] = {{pmSyncRequest, pmSyncAnswer},
                                                                 {pmCheckRequest, pmCheckAnswer},
                                                                 {pmActionRequest, pmActionAnswer}};
  for (const auto& [requestKind, answerKind] : paths) {
    const std::string request = m_Sender.Seal(requestKind, "push");
    // Same kind and text as the first request; only the nonce differs, and the answer is bound to
    // the first request only.
    const std::string otherRequest = m_Sender.Seal(requestKind, "push");
    const std::string answer = m_Receiver.Seal(answerKind, "taken", request);
    // Opening with the other request, or with none, authenticates different data. These failed
    // opens must not record the answer's nonce, or the correct opening below would be refused.
    EXPECT_EQ(Refusal(m_Sender, answerKind, answer, otherRequest), "Not authentic");
    EXPECT_EQ(Refusal(m_Sender, answerKind, answer), "Not authentic");
    EXPECT_EQ(m_Sender.Open(answerKind, answer, request), "taken");
    // Once it has opened, the same answer with the right request counts as a replay.
    EXPECT_EQ(Refusal(m_Sender, answerKind, answer, request), "Replayed");
  }
}

TEST_F(PeerEnvelopeTest, ForgeriesAndAnotherPassPhraseAreRefusedAlike) {
  const std::string sealed = m_Sender.Seal(pmSyncRequest, "{\"switches\":[]}");
  TPeerEnvelope stranger(Logger(), m_SenderClock);
  stranger.SetKey(DeriveNetworkKey("other network words", kTestCost));
  std::vector<std::pair<std::string, std::string>> cases = {
      {"another pass phrase", stranger.Seal(pmSyncRequest, "{\"switches\":[]}")},
      {"cut short", sealed.substr(0, sealed.size() - 1)},
  };
  // Every byte after the header: nonce, ciphertext, tag.
  for (size_t at = 4; at < sealed.size(); ++at) {
    // Starting at byte 4 skips the three-byte magic and the version byte, which give other reasons
    // when changed; XOR with 0x20 flips one bit in each later byte.
    std::string altered = sealed;
    altered[at] = static_cast<char>(altered[at] ^ 0x20);
    cases.emplace_back("byte " + std::to_string(at), altered);
  }
  for (const auto& [name, message] : cases) {
    // A wrong pass phrase and a single flipped bit give the same reason, so the reason cannot tell
    // a wrong key from a damaged message.
    EXPECT_EQ(Refusal(m_Receiver, pmSyncRequest, message), "Not authentic") << name;
  }
  // The untouched message still opens, which shows that no failed opening used up its nonce.
  EXPECT_EQ(m_Receiver.Open(pmSyncRequest, sealed), "{\"switches\":[]}")
      << "the refusals did not use up the nonce";
}

TEST_F(PeerEnvelopeTest, MessagesOutsideFiveMinutesAreRefused) {
  const struct {
    const char* name;
    int64_t senderOffsetMs;
    bool opens;
  } cases[] = {
      {"five minutes behind", -TPeerEnvelope::kWindowMs, true},
      {"a moment more behind", -TPeerEnvelope::kWindowMs - 1, false},
      {"five minutes ahead", TPeerEnvelope::kWindowMs, true},
      {"a moment more ahead", TPeerEnvelope::kWindowMs + 1, false},
  };
  for (const auto& c : cases) {
    // Each case first puts the sender back at the receiver's time and then applies its offset, so
    // offsets do not add up across cases.
    m_SenderClock.Set(m_ReceiverClock.Now());
    m_SenderClock.AdvanceMilliseconds(c.senderOffsetMs);
    const std::string sealed = m_Sender.Seal(pmAdvertisement, "ad");
    // An offset of exactly ±kWindowMs (300000 ms) opens and 300001 ms is refused, so both edges of
    // the window are inclusive.
    EXPECT_EQ(Refusal(m_Receiver, pmAdvertisement, sealed).empty(), c.opens) << c.name;
  }
  // A captured message played back later is refused for its age.
  m_SenderClock.Set(m_ReceiverClock.Now());
  const std::string captured = m_Sender.Seal(pmSyncRequest, "push");
  // The receiver moves 300001 ms forward, which puts the captured stamp just outside the window.
  m_ReceiverClock.AdvanceMilliseconds(TPeerEnvelope::kWindowMs + 1);
  EXPECT_EQ(Refusal(m_Receiver, pmSyncRequest, captured),
            "Sent more than five minutes away from this computer's time");
}

TEST_F(PeerEnvelopeTest, OtherFormatsAreRefusedAndTheOldOneLoggedOnceAMinute) {
  std::string otherVersion = m_Sender.Seal(pmAdvertisement, "ad");
  // Byte 3 is the version byte after the three-byte magic. Setting it to 3 must give the reason
  // that names the version.
  otherVersion[3] = 3;
  const struct {
    const char* name;
    std::string message;
    const char* reason;
  } cases[] = {
      {"old Base64 text", Base64Encode("{\"v\":1}"), "Old peer message format"},
      {"another version", otherVersion, "Unknown peer message version 3"},
      {"not ours", std::string("\x01\x02\x03", 3) + std::string(40, '\0'), "Not a peer message"},
      {"empty", "", "Not a peer message"},
  };
  // The capture starts before the first refusal, so the old-format line from the table's Base64
  // case is counted.
  TScopedCapture capture(Logger());
  for (const auto& c : cases) {
    EXPECT_EQ(Refusal(m_Receiver, pmAdvertisement, c.message), c.reason) << c.name;
  }
  const auto oldFormatLines = [&capture] {
    const std::vector<std::string> messages = capture.Handler().Messages();
    return std::count(messages.begin(), messages.end(),
                      "Refused a peer message in the old format: update that computer");
  };
  // Of the four cases, only the old Base64 one produced the old-format line.
  EXPECT_EQ(oldFormatLines(), 1);
  // 59 s after the last line is within kOldFormatLogEveryMs (60000 ms), so nothing is logged; one
  // more second reaches the interval and logs again.
  m_ReceiverClock.AdvanceSeconds(59);
  Refusal(m_Receiver, pmSyncRequest, Base64Encode("a stream of them"));
  EXPECT_EQ(oldFormatLines(), 1) << "not within a minute";
  m_ReceiverClock.AdvanceSeconds(1);
  Refusal(m_Receiver, pmSyncRequest, Base64Encode("a stream of them"));
  EXPECT_EQ(oldFormatLines(), 2);
}

TEST_F(PeerEnvelopeTest, TheRememberedNoncesAreBoundedWithoutLettingAReplayThrough) {
  // Room for only 3 nonces while 4 messages arrive, so opening the fourth forgets the oldest
  // nonce.
  TPeerEnvelope receiver(Logger(), m_ReceiverClock, 3);
  receiver.SetKey(DeriveNetworkKey("shared network words", kTestCost));
  std::vector<std::string> sealed;
  for (int i = 0; i < 4; ++i) {
    sealed.push_back(m_Sender.Seal(pmAdvertisement, "ad " + std::to_string(i)));
    // The messages are 10 ms apart, so their stamps differ and the first message is the oldest.
    m_SenderClock.AdvanceMilliseconds(10);
  }
  for (const std::string& message : sealed) {
    EXPECT_EQ(Refusal(receiver, pmAdvertisement, message), "");
  }
  for (const std::string& message : sealed) {
    // The first nonce is gone from the set, but its stamp is not newer than the forgotten bound,
    // so it is still refused, with the same reason as the others.
    EXPECT_EQ(Refusal(receiver, pmAdvertisement, message), "Replayed")
        << "the first one's nonce is forgotten, its age is not";
  }
  // A message stamped after every forgotten one still opens, so the bound never blocks new
  // traffic.
  EXPECT_EQ(Refusal(receiver, pmAdvertisement, m_Sender.Seal(pmAdvertisement, "newer")), "");
}

// Freshness is judged with the time each opening read; a nonce forgotten by
// an opening that read a later time (another thread, a clock stepped back)
// must not let its message through again.
TEST_F(PeerEnvelopeTest, AForgottenNonceIsNotTakenAgainByAnEarlierClock) {
  const std::string captured = m_Sender.Seal(pmSyncRequest, "push");
  ASSERT_EQ(Refusal(m_Receiver, pmSyncRequest, captured), "");
  // Both clocks move 301 s ahead, so the captured stamp is past the window and its nonce may be
  // dropped.
  m_ReceiverClock.AdvanceSeconds(TPeerEnvelope::kWindowMs / 1000 + 1);
  m_SenderClock.AdvanceSeconds(TPeerEnvelope::kWindowMs / 1000 + 1);
  ASSERT_EQ(Refusal(m_Receiver, pmSyncRequest, m_Sender.Seal(pmSyncRequest, "later")), "")
      << "forgets the first nonce";
  // The receiver now reads 299 s after the captured stamp, which is inside the window; only the
  // bound left by forgetting keeps the message out.
  m_ReceiverClock.AdvanceSeconds(-2);
  EXPECT_EQ(Refusal(m_Receiver, pmSyncRequest, captured), "Replayed");
}

TEST_F(PeerEnvelopeTest, NothingIsSealedOrOpenedWithoutAKey) {
  const std::string sealed = m_Sender.Seal(pmAdvertisement, "ad");
  // An empty key removes the key.
  m_Receiver.SetKey("");
  EXPECT_FALSE(m_Receiver.HasKey());
  // Without a key, opening refuses with a reason and sealing raises the same exception type rather
  // than returning anything.
  EXPECT_EQ(Refusal(m_Receiver, pmAdvertisement, sealed), "No network pass phrase");
  EXPECT_THROW(m_Receiver.Seal(pmAdvertisement, "ad"), EPeerMessageRefused);
}

TEST(NetworkKeyTest, TheProductionCostIsTheOneDocumentedAndOpenSslAcceptsIt) {
  // 131072 is 1 << 17, as in kNetworkKeyCost.
  EXPECT_EQ(kNetworkKeyCost.m_N, 131072u);
  EXPECT_EQ(kNetworkKeyCost.m_R, 8u);
  EXPECT_EQ(kNetworkKeyCost.m_P, 1u);
  // 128 MiB: more than OpenSSL allows unless told.
  const std::string key = DeriveNetworkKey("shared network words");
  // 32 bytes, the size of an AES-256 key.
  EXPECT_EQ(key.size(), 32u);
  // A different cost gives a different key, so every computer must derive with the same cost.
  EXPECT_NE(key, DeriveNetworkKey("shared network words", kTestCost));
  // Derivation is deterministic: the same phrase and cost always give the same key.
  EXPECT_EQ(DeriveNetworkKey("shared network words", kTestCost),
            DeriveNetworkKey("shared network words", kTestCost));
  // A phrase that differs by a single character gives a different key.
  EXPECT_NE(DeriveNetworkKey("shared network words", kTestCost),
            DeriveNetworkKey("shared network word", kTestCost));
}

}  // namespace
