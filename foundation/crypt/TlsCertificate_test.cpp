#include "foundation/crypt/TlsCertificate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "foundation/runtime/Exceptions.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempDir.h"

using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

struct TX509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using TX509 = std::unique_ptr<X509, TX509Free>;

TX509 ParseCertificate(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return TX509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// What `openssl x509 -noout -fingerprint -sha256` prints after "=" for the file.
std::string OpenSslFingerprint(const std::string& path) {
  const std::string command = "openssl x509 -noout -fingerprint -sha256 -in '" + path + "'";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
    output += buffer;
  }
  const size_t equals = output.find('=');
  return equals == std::string::npos ? ""
                                     : output.substr(equals + 1, output.find('\n') - equals - 1);
}

class TlsCertificateTest : public ::testing::Test {
 protected:
  // Validity crosses a change of summer time: 825 days are counted in real time.
  TScopedTimeZone m_Zone{"Europe/Berlin"};
  const TDateTime m_Now = EncodeDateTime(2026, 3, 1, 12, 30, 15);
  const TCertificateNames m_Names{"nodrixbox",
                                  {"nodrixbox.example.org", "nodrixbox", "localhost"},
                                  {"192.168.1.20", "FD00:0:0::5", "::1", "fe80::1%eth0"}};
  const TSelfSignedCertificate m_Made = MakeSelfSignedCertificate(m_Names, m_Now);
};

TEST_F(TlsCertificateTest, MadeCertificateReadsBackWithItsNamesAndValidity) {
  const TResult<TCertificateInfo> info = ReadCertificate(m_Made.m_CertificatePem);
  ASSERT_TRUE(info) << info.error().Text();
  // Each name once, "localhost" added; the scoped address cannot be in a certificate.
  EXPECT_THAT(info.value().m_DnsNames,
              ElementsAre("nodrixbox", "nodrixbox.example.org", "localhost"));
  EXPECT_THAT(info.value().m_Addresses, ElementsAre("192.168.1.20", "fd00::5", "::1"));
  const TDateTime expected = DateTimeFromTimePoint(
      TimePointFromDateTime(m_Now) + std::chrono::hours(24 * kSelfSignedCertificateDays));
  EXPECT_NEAR(info.value().m_NotAfter, expected, OneMillisecond);
  EXPECT_NE(expected, m_Now + kSelfSignedCertificateDays);  // the zone's hour is there to see
}

TEST_F(TlsCertificateTest, MadeCertificateIsASelfSignedServerCertificate) {
  const TX509 certificate = ParseCertificate(m_Made.m_CertificatePem);
  ASSERT_TRUE(certificate);
  EXPECT_EQ(X509_get_version(certificate.get()), X509_VERSION_3);
  EXPECT_EQ(X509_get_signature_nid(certificate.get()), NID_ecdsa_with_SHA256);
  EVP_PKEY* publicKey = X509_get0_pubkey(certificate.get());
  EXPECT_EQ(X509_verify(certificate.get(), publicKey), 1);
  EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(certificate.get()),
                          X509_get_issuer_name(certificate.get())),
            0);
  char subject[256] = "";
  X509_NAME_oneline(X509_get_subject_name(certificate.get()), subject, sizeof subject);
  EXPECT_STREQ(subject, "/CN=nodrixbox/O=Nodrix");

  std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(
      ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate.get()), nullptr), BN_free);
  EXPECT_EQ(BN_num_bits(serial.get()), 128);
  EXPECT_FALSE(BN_is_negative(serial.get()));

  int days = 0;
  int seconds = 0;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate.get()),
                           X509_get0_notAfter(certificate.get())),
            1);
  EXPECT_EQ(days, kSelfSignedCertificateDays + 1);
  EXPECT_EQ(seconds, 0);

  // Extension flags are computed on first use; none is critical but these two.
  EXPECT_FALSE(X509_check_ca(certificate.get()));
  EXPECT_EQ(X509_get_key_usage(certificate.get()), static_cast<uint32_t>(KU_DIGITAL_SIGNATURE));
  EXPECT_EQ(X509_get_extended_key_usage(certificate.get()), static_cast<uint32_t>(XKU_SSL_SERVER));
  EXPECT_NE(X509_get0_subject_key_id(certificate.get()), nullptr);
  for (const int nid : {NID_basic_constraints, NID_key_usage}) {
    const int index = X509_get_ext_by_NID(certificate.get(), nid, -1);
    ASSERT_GE(index, 0) << OBJ_nid2sn(nid);
    EXPECT_EQ(X509_EXTENSION_get_critical(X509_get_ext(certificate.get(), index)), 1)
        << OBJ_nid2sn(nid);
  }
}

TEST_F(TlsCertificateTest, MadeKeyIsAnUnencryptedP256KeyOfTheCertificate) {
  EXPECT_THAT(m_Made.m_KeyPem, StartsWith("-----BEGIN PRIVATE KEY-----\n"));
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(m_Made.m_KeyPem.data(), static_cast<int>(m_Made.m_KeyPem.size())), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  ASSERT_TRUE(key);
  char group[64] = "";
  ASSERT_EQ(EVP_PKEY_get_group_name(key.get(), group, sizeof group, nullptr), 1);
  EXPECT_STREQ(group, "prime256v1");
  EXPECT_TRUE(CheckCertificateAndKey(m_Made.m_CertificatePem, m_Made.m_KeyPem));
}

TEST_F(TlsCertificateTest, EachCertificateHasItsOwnKeyAndSerial) {
  const TSelfSignedCertificate other = MakeSelfSignedCertificate(m_Names, m_Now);
  EXPECT_NE(other.m_KeyPem, m_Made.m_KeyPem);
  EXPECT_NE(CertificateFingerprint(other.m_CertificatePem),
            CertificateFingerprint(m_Made.m_CertificatePem));
  EXPECT_NE(
      ASN1_INTEGER_cmp(X509_get0_serialNumber(ParseCertificate(other.m_CertificatePem).get()),
                       X509_get0_serialNumber(ParseCertificate(m_Made.m_CertificatePem).get())),
      0);
}

TEST_F(TlsCertificateTest, AddressesAreReadInTheirShortForm) {
  const struct {
    const char* given;
    const char* read;
  } cases[] = {
      {"10.0.0.1", "10.0.0.1"},
      {"0:0:0:0:0:0:0:0", "::"},
      {"FD00:0:0:0:0:0:0:5", "fd00::5"},
      {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},                 // the longest run of zeros
      {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},               // the first of equal runs
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // a single zero stays
      {"fe80::0abc:0:0", "fe80::abc:0:0"},
  };
  for (const auto& c : cases) {
    const TResult<TCertificateInfo> info =
        ReadCertificate(MakeSelfSignedCertificate({"box", {}, {c.given}}, m_Now).m_CertificatePem);
    ASSERT_TRUE(info);
    EXPECT_THAT(info.value().m_Addresses, ElementsAre(c.read)) << c.given;
  }
}

TEST_F(TlsCertificateTest, HostNameTooLongForACommonNameIsOnlyADnsName) {
  for (const size_t length : {64u, 65u}) {
    const std::string name = std::string(length - 12, 'a') + ".example.org";
    const std::string pem = MakeSelfSignedCertificate({name, {}, {}}, m_Now).m_CertificatePem;
    char subject[256] = "";
    X509_NAME_oneline(X509_get_subject_name(ParseCertificate(pem).get()), subject, sizeof subject);
    EXPECT_EQ(subject, length <= 64 ? "/CN=" + name + "/O=Nodrix" : "/O=Nodrix");
    EXPECT_THAT(ReadCertificate(pem).value().m_DnsNames, ElementsAre(name, "localhost"));
  }
}

TEST_F(TlsCertificateTest, FingerprintIsTheOneOpenSslPrintsForTheFirstCertificate) {
  const TTempDir folder;
  const std::string other = MakeSelfSignedCertificate(m_Names, m_Now).m_CertificatePem;
  for (const std::string& pem :
       {m_Made.m_CertificatePem, m_Made.m_CertificatePem + other, "a comment before\n" + other}) {
    WriteFileText(folder.File("chain.pem"), pem);
    const std::string expected = OpenSslFingerprint(folder.File("chain.pem"));
    ASSERT_EQ(expected.size(), 32u * 3 - 1);
    EXPECT_EQ(CertificateFingerprint(pem), expected);
  }
  EXPECT_THROW(CertificateFingerprint(m_Made.m_KeyPem), Exception);
  EXPECT_THROW(CertificateFingerprint(""), Exception);
}

TEST_F(TlsCertificateTest, ReadingTextWithoutACertificateFails) {
  for (const std::string& text : {std::string(), std::string("garbage"), m_Made.m_KeyPem,
                                  m_Made.m_CertificatePem.substr(0, 200)}) {
    const TResult<TCertificateInfo> info = ReadCertificate(text);
    ASSERT_FALSE(info) << text;
    EXPECT_EQ(info.error().m_Message, "no certificate in the text");
  }
}

// A key sealed with a pass phrase, as `openssl genpkey -aes256` writes one.
std::string EncryptedKeyPem(const std::string& keyPem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> in(
      BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
  char passPhrase[] = "secret";
  EXPECT_EQ(PEM_write_bio_PKCS8PrivateKey(out.get(), key.get(), EVP_aes_256_cbc(), passPhrase,
                                          sizeof passPhrase - 1, nullptr, nullptr),
            1);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

TEST_F(TlsCertificateTest, PairCheckSaysWhatIsWrong) {
  const TSelfSignedCertificate other = MakeSelfSignedCertificate(m_Names, m_Now);
  const std::string encryptedKey = EncryptedKeyPem(m_Made.m_KeyPem);
  ASSERT_THAT(encryptedKey, StartsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
  const struct {
    const char* name;
    std::string certificate;
    std::string key;
    const char* failure;  // none: the pair matches
  } cases[] = {
      {"matching", m_Made.m_CertificatePem, m_Made.m_KeyPem, nullptr},
      {"chain, own first", m_Made.m_CertificatePem + other.m_CertificatePem, m_Made.m_KeyPem,
       nullptr},
      {"another key", m_Made.m_CertificatePem, other.m_KeyPem,
       "the key does not belong to the certificate"},
      {"chain, own second", other.m_CertificatePem + m_Made.m_CertificatePem, m_Made.m_KeyPem,
       "the key does not belong to the certificate"},
      {"garbage certificate", "garbage", m_Made.m_KeyPem,
       "no certificate in the certificate's text"},
      {"empty certificate", "", m_Made.m_KeyPem, "no certificate in the certificate's text"},
      {"key as certificate", m_Made.m_KeyPem, m_Made.m_KeyPem,
       "no certificate in the certificate's text"},
      {"garbage key", m_Made.m_CertificatePem, "garbage", "no private key in the key's text"},
      {"empty key", m_Made.m_CertificatePem, "", "no private key in the key's text"},
      {"certificate as key", m_Made.m_CertificatePem, m_Made.m_CertificatePem,
       "no private key in the key's text"},
      {"encrypted key", m_Made.m_CertificatePem, encryptedKey, "no private key in the key's text"},
  };
  for (const auto& c : cases) {
    const TResult<void> checked = CheckCertificateAndKey(c.certificate, c.key);
    if (c.failure == nullptr) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error().Text();
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().m_Message, c.failure) << c.name;
    }
  }
}

}  // namespace
