/*
 * Seals and opens peer messages with an AEAD cipher, using a network key derived from a pass
 * phrase. A sealed message is the 4-byte header, a random nonce and the ciphertext. The plaintext
 * is an 8-byte big-endian send time in Unix milliseconds, followed by the text. The header, the
 * message kind and, for an answer, the request's nonce are authenticated beside the ciphertext, so
 * an answer opens only against the request it answers. Open refuses the old Base64 format, a wrong
 * header, failed authentication, a stamp outside kWindowMs of the local clock, and a nonce already
 * seen.
 */
#include "peers/PeerEnvelope.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <vector>

#include "foundation/crypt/Aead.h"
#include "foundation/crypt/Random.h"
#include "foundation/logging/Logger.h"
#include "foundation/runtime/Mutex.h"

namespace {

constexpr std::string_view kMagic = "NXP";
constexpr size_t kHeaderBytes = 4;  // magic and version
constexpr size_t kStampBytes = 8;
// This is the shortest message worth decrypting: even an empty ciphertext carries its tag. Open
// checks the stamp's length after decryption.
constexpr size_t kMinMessageBytes = kHeaderBytes + kAeadNonceBytes + kAeadTagBytes;
// Computers must agree on the key without talking, so the salt cannot be
// theirs: it only makes tables computed for other programs useless.
constexpr std::string_view kKeySalt = "Vantiro Nodrix peer network key";

std::string Header() {
  return std::string(kMagic) + static_cast<char>(TPeerEnvelope::kVersion);
}

// What is authenticated beside the ciphertext: the header, the kind and,
// for an answer, the nonce of the request it answers.
std::string AssociatedData(TPeerMessageKind kind, const std::string& request) {
  std::string associated = Header() + static_cast<char>(kind);
  // A request shorter than a message adds nothing, as for a non-answer with an empty request.
  // Otherwise the bytes right after its header, which are its nonce, are bound in.
  if (request.size() >= kMinMessageBytes) {
    associated += request.substr(kHeaderBytes, kAeadNonceBytes);
  }
  return associated;
}

std::string BigEndian(int64_t value) {
  std::string bytes(kStampBytes, '\0');
  // Fills from the last byte backwards. The unsigned shift moves every byte down: 258 gives 00 00
  // 00 00 00 00 01 02.
  for (size_t i = kStampBytes; i-- > 0;) {
    bytes[i] = static_cast<char>(value & 0xFF);
    value = static_cast<int64_t>(static_cast<uint64_t>(value) >> 8);
  }
  return bytes;
}

int64_t FromBigEndian(std::string_view bytes) {
  uint64_t value = 0;
  // Reads only the first 8 bytes, the stamp, and ignores the text after it.
  for (unsigned char byte : bytes.substr(0, kStampBytes)) {
    value = (value << 8) | byte;
  }
  return static_cast<int64_t>(value);
}

// The old envelope was Base64 text; the new one starts with a byte that is
// not a Base64 character.
bool LooksLikeOldFormat(const std::string& message) {
  // An empty message does not count as the old format; the size check below refuses it.
  return !message.empty() && std::all_of(message.begin(), message.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
  });
}

}  // namespace

int64_t UnixMilliseconds(const TClock& clock) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(TimePointFromDateTime(clock.Now()).time_since_epoch()).count();
}

std::string DeriveNetworkKey(const std::string& passPhrase, const TScryptCost& cost) {
  return DeriveScryptKey(passPhrase, kKeySalt, cost);
}

TPeerEnvelope::TPeerEnvelope(TLogger& logger, const TClock& clock, size_t maxRememberedNonces)
    : m_Logger(logger), m_Clock(clock), m_MaxRememberedNonces(maxRememberedNonces) {}

void TPeerEnvelope::SetKey(std::string key) {
  TMutexLock lock(m_Lock);
  m_Key = std::move(key);
}

bool TPeerEnvelope::HasKey() const {
  TMutexLock lock(m_Lock);
  return !m_Key.empty();
}

std::string TPeerEnvelope::Key() const {
  TMutexLock lock(m_Lock);
  if (m_Key.empty()) {
    throw EPeerMessageRefused("No network pass phrase");
  }
  return m_Key;
}

std::string TPeerEnvelope::Seal(TPeerMessageKind kind, const std::string& text,
                                const std::string& request) {
  // Key throws when no key is set, so nothing is sealed without one. Each message gets a fresh
  // random nonce.
  const std::string key = Key();
  const std::vector<uint8_t> random = FillRandomBytes(kAeadNonceBytes);
  const std::string nonce(random.begin(), random.end());
  return Header() + nonce +
         AeadSeal(key, nonce, AssociatedData(kind, request),
                  BigEndian(UnixMilliseconds(m_Clock)) + text);
}

std::string TPeerEnvelope::Open(TPeerMessageKind kind, const std::string& message,
                                const std::string& request) {
  // This check comes first so that old-format senders get their own logged reason.
  if (LooksLikeOldFormat(message)) {
    RefuseOldFormat();
  }
  if (message.size() < kMinMessageBytes || message.compare(0, kMagic.size(), kMagic) != 0) {
    throw EPeerMessageRefused("Not a peer message");
  }
  if (static_cast<uint8_t>(message[kMagic.size()]) != kVersion) {
    throw EPeerMessageRefused("Unknown peer message version " +
                              std::to_string(static_cast<uint8_t>(message[kMagic.size()])));
  }
  const std::string nonce = message.substr(kHeaderBytes, kAeadNonceBytes);
  // AeadOpen returns no value when authentication fails. A plaintext too short to hold a stamp is
  // refused as well.
  const std::optional<std::string> plain =
      AeadOpen(Key(), nonce, AssociatedData(kind, request),
               std::string_view(message).substr(kHeaderBytes + kAeadNonceBytes));
  if (!plain || plain->size() < kStampBytes) {
    throw EPeerMessageRefused("Not authentic");
  }
  const int64_t stamp = FromBigEndian(*plain);
  const int64_t now = UnixMilliseconds(m_Clock);
  // The window is applied in both directions, allowing for clocks that run either ahead or behind.
  if (stamp < now - kWindowMs || stamp > now + kWindowMs) {
    throw EPeerMessageRefused("Sent more than five minutes away from this computer's time");
  }
  // Only authentic messages reach the nonce store, so forged ones cannot fill it.
  Remember(stamp, nonce, now);
  return plain->substr(kStampBytes);
}

void TPeerEnvelope::RefuseOldFormat() {
  const int64_t now = UnixMilliseconds(m_Clock);
  bool log = false;
  {
    TMutexLock lock(m_Lock);
    // INT64_MIN means the message was never logged. The warning appears at most once every
    // kOldFormatLogEveryMs, and it is written after the lock is released.
    if (m_OldFormatLoggedAt == INT64_MIN || now - m_OldFormatLoggedAt >= kOldFormatLogEveryMs) {
      m_OldFormatLoggedAt = now;
      log = true;
    }
  }
  if (log) {
    m_Logger.warn("Refused a peer message in the old format: update that computer");
  }
  throw EPeerMessageRefused("Old peer message format");
}

void TPeerEnvelope::Remember(int64_t stamp, const std::string& nonce, int64_t now) {
  TMutexLock lock(m_Lock);
  // A nonce forgotten as too old stays refused: another thread, or this one
  // after the clock stepped back, may judge its message fresh still.
  while (!m_Seen.empty() && m_Seen.begin()->first < now - kWindowMs) {
    m_ForgottenUpTo = std::max(m_ForgottenUpTo, m_Seen.begin()->first);
    m_SeenNonces.erase(m_Seen.begin()->second);
    m_Seen.erase(m_Seen.begin());
  }
  // A stamp at or below m_ForgottenUpTo is refused even when its nonce is unknown, since its
  // record may have been dropped.
  if (stamp <= m_ForgottenUpTo || m_SeenNonces.contains(nonce)) {
    throw EPeerMessageRefused("Replayed");
  }
  m_Seen.emplace(stamp, nonce);
  m_SeenNonces.insert(nonce);
  // This caps the store at m_MaxRememberedNonces by dropping the earliest stamps. Raising
  // m_ForgottenUpTo makes messages that old count as replayed from then on.
  while (m_Seen.size() > m_MaxRememberedNonces) {
    m_ForgottenUpTo = std::max(m_ForgottenUpTo, m_Seen.begin()->first);
    m_SeenNonces.erase(m_Seen.begin()->second);
    m_Seen.erase(m_Seen.begin());
  }
}
