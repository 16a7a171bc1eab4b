#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "foundation/crypt/KeyDerivation.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Exceptions.h"
#include "foundation/runtime/Mutex.h"

class TLogger;

// Where a peer message travels. A message is opened only as the kind it was
// sealed as, so that one captured on one path cannot be played on another.
enum class TPeerMessageKind : uint8_t {
  pmAdvertisement = 1,
  pmCheckRequest = 2,
  pmCheckAnswer = 3,
  pmSyncRequest = 4,
  pmSyncAnswer = 5,
  pmActionRequest = 6,
  pmActionAnswer = 7,
};

// A peer message that was not opened; the message says why.
class EPeerMessageRefused : public Exception {
 public:
  using Exception::Exception;
};

// The clock's present moment as milliseconds since 1970 UTC: what every
// computer's time stamps and version ids are counted in.
int64_t UnixMilliseconds(const TClock& clock);

// What one guess at the network pass phrase costs: about 0.4 s and 128 MiB
// on one core of our test machine (see README.md).
inline constexpr TScryptCost kNetworkKeyCost{uint64_t{1} << 17, 8, 1};

// The network key: scrypt of the pass phrase under a salt that is the same
// in every installation, as computers must agree on the key without talking.
std::string DeriveNetworkKey(const std::string& passPhrase,
                             const TScryptCost& cost = kNetworkKeyCost);

// Seals everything one computer sends to the others, and opens what they
// send: AES-256-GCM under the network key, a fresh random nonce per message,
// the sender's time stamp inside, and the kind of message (and for an
// answer, the nonce of the request it answers) authenticated beside it.
//
//   "NXP" | version 2 | nonce (12) | ciphertext of (time stamp (8) | text) | tag (16)
//
// Opening refuses (EPeerMessageRefused) a message in another format (the
// old Base64 one gets one log line a minute), one that is not authentic
// (another pass phrase looks the same as a forgery), one stamped more than
// five minutes away from this computer's time, and one whose nonce was
// already seen. Only the nonces of the window need remembering; at most
// maxRememberedNonces are, for all senders together, and a message not newer
// than one forgotten to keep that bound is refused as well.
//
// Threading: any thread; the key and the nonces are guarded by m_Lock.
class TPeerEnvelope {
 public:
  static constexpr uint8_t kVersion = 2;
  static constexpr int64_t kWindowMs = 5 * 60 * 1000;
  static constexpr size_t kMaxRememberedNonces = 100'000;
  static constexpr int64_t kOldFormatLogEveryMs = 60'000;

  TPeerEnvelope(TLogger& logger, const TClock& clock,
                size_t maxRememberedNonces = kMaxRememberedNonces);

  // 32 bytes, or empty for none: nothing is sealed or opened then.
  void SetKey(std::string key);
  bool HasKey() const;

  // request: for an answer, the sealed request it answers; empty otherwise.
  std::string Seal(TPeerMessageKind kind, const std::string& text,
                   const std::string& request = std::string());
  // The text; raises EPeerMessageRefused with the reason.
  std::string Open(TPeerMessageKind kind, const std::string& message,
                   const std::string& request = std::string());

 private:
  std::string Key() const;
  void RefuseOldFormat();
  void Remember(int64_t stamp, const std::string& nonce, int64_t now);

  TLogger& m_Logger;
  const TClock& m_Clock;
  const size_t m_MaxRememberedNonces;
  mutable TMutex m_Lock;
  std::string m_Key NODRIX_GUARDED_BY(m_Lock);
  std::set<std::pair<int64_t, std::string>> m_Seen NODRIX_GUARDED_BY(m_Lock);  // by time stamp
  std::unordered_set<std::string> m_SeenNonces NODRIX_GUARDED_BY(m_Lock);
  int64_t m_ForgottenUpTo NODRIX_GUARDED_BY(m_Lock) = INT64_MIN;
  int64_t m_OldFormatLoggedAt NODRIX_GUARDED_BY(m_Lock) = INT64_MIN;
};
