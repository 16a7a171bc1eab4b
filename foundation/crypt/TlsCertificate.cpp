/*
 * Builds self-signed TLS server certificates with OpenSSL and reads certificates and keys back
 * from PEM text. MakeSelfSignedCertificate generates a P-256 key, fills a version 3 certificate
 * through the Set and Add helpers, signs it last, and writes certificate and unencrypted key as
 * PEM. The readers parse only the first PEM block and report absence as a null pointer, which the
 * public functions turn into an Exception or a TFailure. OpenSSL objects are held by TOwned
 * pointers; tolerated failures are followed by ERR_clear_error, and Require empties the queue
 * before it throws.
 */
#include "foundation/crypt/TlsCertificate.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "foundation/runtime/Exceptions.h"

namespace {

template <class T, void (*Free)(T*)>
struct TFree {
  void operator()(T* object) const { Free(object); }
};
template <class T, void (*Free)(T*)>
using TOwned = std::unique_ptr<T, TFree<T, Free>>;

using TBio = TOwned<BIO, BIO_free_all>;
using TX509 = TOwned<X509, X509_free>;
using TKey = TOwned<EVP_PKEY, EVP_PKEY_free>;
using TBigNumber = TOwned<BIGNUM, BN_free>;
using TExtension = TOwned<X509_EXTENSION, X509_EXTENSION_free>;
using TGeneralNames = TOwned<GENERAL_NAMES, GENERAL_NAMES_free>;
using TGeneralName = TOwned<GENERAL_NAME, GENERAL_NAME_free>;
using TAsn1String = TOwned<ASN1_STRING, ASN1_STRING_free>;

// The longest common name X.509 allows (ub-common-name).
constexpr size_t kMaxCommonName = 64;

// Raises with OpenSSL's reason, and leaves its error queue empty for the
// next user of the library in this thread (libcurl among them).
void Require(bool done, const std::string& step) {
  if (done) {
    return;
  }
  char reason[256] = "";
  // Peeking takes the newest reason without removing it; ERR_clear_error then empties the whole
  // queue, older entries included.
  ERR_error_string_n(ERR_peek_last_error(), reason, sizeof reason);
  ERR_clear_error();
  throw Exception("The TLS certificate's " + step + " failed: " + reason);
}

TBio ReadingBio(std::string_view text) {
  // A default string_view has no data at all, which OpenSSL refuses.
  TBio bio(BIO_new_mem_buf(text.empty() ? "" : text.data(), static_cast<int>(text.size())));
  if (!bio) {
    throw std::bad_alloc();
  }
  return bio;
}

template <class TWrite>
std::string WritePem(TWrite write) {
  TBio bio(BIO_new(BIO_s_mem()));
  // write must return 1 on success, as the PEM_write_bio functions do; a null bio stops the check
  // before write runs.
  Require(bio && write(bio.get()) == 1, "PEM");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  // data points into the BIO's own buffer, so it is copied into the string before bio is freed on
  // return.
  return std::string(data, static_cast<size_t>(length));
}

// Nothing asks for a pass phrase: an encrypted key is one that cannot be read.
int NoPassPhrase(char*, int, int, void*) {
  // A negative return tells OpenSSL no pass phrase was obtained, so reading an encrypted key gives
  // null.
  return -1;
}

TX509 ReadFirstCertificate(std::string_view pem) {
  TX509 certificate(PEM_read_bio_X509(ReadingBio(pem).get(), nullptr, nullptr, nullptr));
  // A missing certificate leaves an error on the queue; it is cleared because callers report
  // absence themselves.
  ERR_clear_error();
  return certificate;
}

TKey ReadPrivateKey(std::string_view pem) {
  TKey key(PEM_read_bio_PrivateKey(ReadingBio(pem).get(), nullptr, NoPassPhrase, nullptr));
  ERR_clear_error();
  return key;
}

TFailure Failure(std::string message) {
  return TFailure{"", {}, std::move(message)};
}

TKey MakeP256Key() {
  TKey key(EVP_EC_gen(SN_X9_62_prime256v1));
  Require(key != nullptr, "P-256 key");
  return key;
}

TBigNumber RandomSerial() {
  TBigNumber serial(BN_new());
  // The top bit set: always 128 bits, and positive as every BIGNUM made so.
  Require(serial && BN_rand(serial.get(), 128, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) == 1, "serial");
  return serial;
}

void SetValidity(X509* certificate, TDateTime now) {
  const time_t start = std::chrono::system_clock::to_time_t(TimePointFromDateTime(now));
  // Both ends count from the same start: now at 12:00 gives a notBefore of 12:00 the previous day,
  // so a peer whose clock lags by less than a day already accepts it.
  Require(ASN1_TIME_adj(X509_getm_notBefore(certificate), start, -1, 0) != nullptr &&
              ASN1_TIME_adj(X509_getm_notAfter(certificate), start, kSelfSignedCertificateDays,
                            0) != nullptr,
          "validity");
}

void SetSubjectAndIssuer(X509* certificate, const std::string& hostName) {
  X509_NAME* name = X509_get_subject_name(certificate);
  auto add = [name](const char* field, const std::string& value) {
    Require(X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value.data()),
                                       static_cast<int>(value.size()), -1, 0) == 1,
            "subject");
  };
  // Browsers match the subjectAltName only; a longer name has no common name.
  if (!hostName.empty() && hostName.size() <= kMaxCommonName) {
    add("CN", hostName);
  }
  add("O", "Nodrix");
  // Issuer equals subject in a self-signed certificate; the name is copied, so every subject entry
  // must be added before this.
  Require(X509_set_issuer_name(certificate, name) == 1, "issuer");
}

void AddGeneralName(GENERAL_NAMES* names, int type, TAsn1String value) {
  TGeneralName name(GENERAL_NAME_new());
  Require(name != nullptr, "subjectAltName");
  // set0 hands the string to name, so value is released into it.
  GENERAL_NAME_set0_value(name.get(), type, value.release());
  Require(sk_GENERAL_NAME_push(names, name.get()) > 0, "subjectAltName");
  // The stack owns name only after a successful push; releasing earlier would leak it when Require
  // throws, releasing later would free it twice.
  name.release();
}

void AddAlternativeNames(X509* certificate, const TCertificateNames& names) {
  std::vector<std::string> dnsNames;
  auto addDnsName = [&dnsNames](const std::string& dnsName) {
    // Empty names and repeats are skipped, keeping first order: host box with others {box,
    // box.lan} gives box, box.lan, localhost.
    if (!dnsName.empty() &&
        std::find(dnsNames.begin(), dnsNames.end(), dnsName) == dnsNames.end()) {
      dnsNames.push_back(dnsName);
    }
  };
  addDnsName(names.m_HostName);
  std::for_each(names.m_OtherNames.begin(), names.m_OtherNames.end(), addDnsName);
  addDnsName("localhost");

  TGeneralNames alternatives(sk_GENERAL_NAME_new_null());
  Require(alternatives != nullptr, "subjectAltName");
  for (const std::string& dnsName : dnsNames) {
    TAsn1String text(ASN1_IA5STRING_new());
    Require(
        text && ASN1_STRING_set(text.get(), dnsName.data(), static_cast<int>(dnsName.size())) == 1,
        "subjectAltName");
    AddGeneralName(alternatives.get(), GEN_DNS, std::move(text));
  }
  for (const std::string& address : names.m_Addresses) {
    // a2i_IPADDRESS parses IPv4 or IPv6 text into 4 or 16 bytes; text it cannot parse gives null
    // and is skipped without raising.
    TAsn1String bytes(a2i_IPADDRESS(address.c_str()));
    ERR_clear_error();
    if (bytes) {
      AddGeneralName(alternatives.get(), GEN_IPADD, std::move(bytes));
    }
  }
  // The stack is encoded into a new extension, so alternatives stays owned here and is freed on
  // return.
  Require(X509_add1_ext_i2d(certificate, NID_subject_alt_name, alternatives.get(), 0,
                            X509V3_ADD_DEFAULT) == 1,
          "subjectAltName");
}

void AddServerExtensions(X509* certificate) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate is both issuer and subject; the subject key identifier "hash" is computed from
  // its public key, which must already be set.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  const std::pair<int, const char*> extensions[] = {
      {NID_basic_constraints, "critical,CA:FALSE"},
      {NID_key_usage, "critical,digitalSignature"},
      {NID_ext_key_usage, "serverAuth"},
      {NID_subject_key_identifier, "hash"},
  };
  for (const auto& [nid, value] : extensions) {
    TExtension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    // OBJ_nid2sn names the failed step by the extension's short name, such as keyUsage.
    Require(extension && X509_add_ext(certificate, extension.get(), -1) == 1, OBJ_nid2sn(nid));
  }
}

// RFC 5952's short form: lower-case groups without leading zeros, the
// longest run of two or more zero groups (the first of equals) as "::".
std::string IPv6Text(const unsigned char* bytes) {
  unsigned groups[8];
  for (int i = 0; i < 8; ++i) {
    // Groups are big-endian: bytes 20 01 give group 0x2001.
    groups[i] = bytes[2 * i] << 8 | bytes[2 * i + 1];
  }
  int runStart = -1;
  // Starting at 1 with a strict comparison keeps a lone zero group out of "::" and lets the first
  // of two equal runs win.
  int runLength = 1;
  for (int i = 0; i < 8;) {
    int end = i;
    while (end < 8 && groups[end] == 0) {
      ++end;
    }
    if (end - i > runLength) {
      runStart = i;
      runLength = end - i;
    }
    i = end == i ? i + 1 : end;
  }
  std::string text;
  char group[8];
  for (int i = 0; i < 8; ++i) {
    // 2001:db8:0:0:1:0:0:1 has two runs of two; the first wins, giving 2001:db8::1:0:0:1, and all
    // zeros give just "::".
    if (i == runStart) {
      text += "::";
      i += runLength - 1;
      continue;
    }
    // No colon at the start or after "::", since the text is then empty or ends in ':'.
    if (!text.empty() && text.back() != ':') {
      text += ':';
    }
    // %x writes lower case without leading zeros, at most four digits, which fit the buffer.
    std::snprintf(group, sizeof group, "%x", groups[i]);
    text += group;
  }
  return text;
}

std::string AddressText(const ASN1_OCTET_STRING& address) {
  const unsigned char* bytes = ASN1_STRING_get0_data(&address);
  // 16 bytes are IPv6; any other length is written as dotted decimal, which for 4 bytes gives text
  // such as 10.0.0.1.
  if (ASN1_STRING_length(&address) == 16) {
    return IPv6Text(bytes);
  }
  std::string text;
  for (int i = 0; i < ASN1_STRING_length(&address); ++i) {
    if (i > 0) {
      text += '.';
    }
    text += std::to_string(bytes[i]);
  }
  return text;
}

TDateTime DateTimeOf(const ASN1_TIME& time) {
  std::tm parts{};
  if (ASN1_TIME_to_tm(&time, &parts) != 1) {
    ERR_clear_error();
    return 0;
  }
  using namespace std::chrono;
  // tm counts years from 1900 and months from 0; the date plus the time of day is taken as UTC.
  const sys_days date =
      year(parts.tm_year + 1900) / month(static_cast<unsigned>(parts.tm_mon + 1)) / parts.tm_mday;
  return DateTimeFromTimePoint(date + hours(parts.tm_hour) + minutes(parts.tm_min) +
                               seconds(parts.tm_sec));
}

}  // namespace

TSelfSignedCertificate MakeSelfSignedCertificate(const TCertificateNames& names, TDateTime now) {
  // The key comes first: the certificate takes its public half, and the same key signs it.
  const TKey key = MakeP256Key();
  TX509 certificate(X509_new());
  // The serial BIGNUM is a temporary, freed at the end of this statement after its value is copied
  // into the certificate's serial number.
  Require(certificate && X509_set_version(certificate.get(), X509_VERSION_3) == 1 &&
              BN_to_ASN1_INTEGER(RandomSerial().get(), X509_get_serialNumber(certificate.get())) !=
                  nullptr &&
              X509_set_pubkey(certificate.get(), key.get()) == 1,
          "certificate");
  SetValidity(certificate.get(), now);
  SetSubjectAndIssuer(certificate.get(), names.m_HostName);
  AddAlternativeNames(certificate.get(), names);
  AddServerExtensions(certificate.get());
  // Signing follows every field and extension, since any later change would invalidate the
  // signature.
  Require(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signature");
  return {WritePem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate.get()); }),
          WritePem([&](BIO* bio) {
            // No cipher and no pass phrase: the key PEM is written unencrypted.
            return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
          })};
}

std::string CertificateFingerprint(std::string_view pem) {
  const TX509 certificate = ReadFirstCertificate(pem);
  if (!certificate) {
    // Unlike ReadCertificate, a missing certificate raises here instead of returning a failure.
    throw Exception("No certificate to take the fingerprint of");
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  Require(X509_digest(certificate.get(), EVP_sha256(), digest, &length) == 1, "fingerprint");
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Upper-case pairs joined by colons: a 32-byte SHA-256 digest gives 95 characters.
  for (unsigned int i = 0; i < length; ++i) {
    if (i > 0) {
      text += ':';
    }
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 0x0F];
  }
  return text;
}

TResult<TCertificateInfo> ReadCertificate(std::string_view pem) {
  const TX509 certificate = ReadFirstCertificate(pem);
  if (!certificate) {
    return Failure("no certificate in the text");
  }
  TCertificateInfo info;
  // m_NotAfter is 0 when the time cannot be read.
  info.m_NotAfter = DateTimeOf(*X509_get0_notAfter(certificate.get()));
  const TGeneralNames alternatives(static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate.get(), NID_subject_alt_name, nullptr, nullptr)));
  // Without a subjectAltName, alternatives is null and the loop does not run.
  ERR_clear_error();
  for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives.get()); ++i) {
    int type = 0;
    const auto* value = static_cast<const ASN1_STRING*>(
        GENERAL_NAME_get0_value(sk_GENERAL_NAME_value(alternatives.get(), i), &type));
    // Only DNS names and IP addresses are kept; other name types are skipped.
    if (type == GEN_DNS) {
      info.m_DnsNames.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                   static_cast<size_t>(ASN1_STRING_length(value)));
    } else if (type == GEN_IPADD) {
      info.m_Addresses.push_back(AddressText(*value));
    }
  }
  return info;
}

TResult<void> CheckCertificateAndKey(std::string_view certificatePem, std::string_view keyPem) {
  const TX509 certificate = ReadFirstCertificate(certificatePem);
  if (!certificate) {
    return Failure("no certificate in the certificate's text");
  }
  // The key is read only once the certificate was found, so the first absence is the one reported.
  const TKey key = ReadPrivateKey(keyPem);
  if (!key) {
    return Failure("no private key in the key's text");
  }
  // The key is compared with the certificate's public key; a mismatch can leave an error on the
  // queue, so it is cleared either way.
  const bool matches = X509_check_private_key(certificate.get(), key.get()) == 1;
  ERR_clear_error();
  if (!matches) {
    return Failure("the key does not belong to the certificate");
  }
  return {};
}
