/*
 * Tests LoadServerCertificate in a temporary data folder with a fixed time. It covers the made
 * pair's files, modes and log lines, and when that pair is kept or made anew. It also checks that
 * the user's own pair is served as it is, and that a bad own pair or an unwritable folder is a
 * failure.
 */
#include "webapp/ServerCertificate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "config/Configuration.h"
#include "config/DataFiles.h"
#include "foundation/io/FileIOManager.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"
#include "tests/support/CapturingLogHandler.h"
#include "tests/support/TempDir.h"

using ::testing::AllOf;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// Masks off everything but the permission bits, so modes compare as plain 0700, 0600 or 0644.
fs::perms ModeOf(const std::string& path) {
  return fs::status(path).permissions() & fs::perms::mask;
}

class ServerCertificateTest : public ::testing::Test {
 protected:
  // Each call reads the current settings and folder, so a test changes them between calls.
  TResult<TTlsCredentials> Load(TDateTime now, const TCertificateNames& names) {
    return LoadServerCertificate(m_Config, m_Dir.Path(), names, now, m_Logger);
  }
  TResult<TTlsCredentials> Load() { return Load(m_Now, m_Names); }

  std::string CertificatePath() const { return m_Dir.File(kTlsCertificateFile); }
  std::string KeyPath() const { return m_Dir.File(kTlsKeyFile); }

  // The lines that announce a new certificate.
  std::vector<std::string> MadeLines() const {
    std::vector<std::string> made;
    for (const std::string& line : m_Capture.Handler().Lines()) {
      if (line.find("Made a new TLS certificate") != std::string::npos) {
        made.push_back(line);
      }
    }
    return made;
  }

  TTempDir m_Dir;
  TFileIOManager m_Files;
  TConfigurationFile m_Config{m_Files};
  TLogger& m_Logger = *TLogger::GetLogger("tls-test", true);
  TScopedCapture m_Capture{m_Logger};
  const TDateTime m_Now = EncodeDateTime(2026, 3, 1, 12, 0, 0);
  // The first field is the host name the made certificate must name; the second list's name shows
  // up among the DNS names checked below.
  const TCertificateNames m_Names{"nodrixbox", {"nodrixbox.example.org"}, {"127.0.0.1"}};
};

TEST_F(ServerCertificateTest, FirstCallMakesPrivateFiles) {
  const TResult<TTlsCredentials> loaded = Load();
  ASSERT_TRUE(loaded) << loaded.error().Text();
  const TTlsCredentials& credentials = loaded.value();
  EXPECT_EQ(credentials.m_Source, TTlsCredentials::kMadeSource);
  EXPECT_EQ(ReadFileText(CertificatePath()), credentials.m_CertificatePem);
  EXPECT_EQ(ReadFileText(KeyPath()), credentials.m_KeyPem);
  EXPECT_EQ(credentials.m_Fingerprint, CertificateFingerprint(credentials.m_CertificatePem));
  EXPECT_TRUE(CheckCertificateAndKey(credentials.m_CertificatePem, credentials.m_KeyPem));
  // Besides the given names, the certificate also names localhost.
  EXPECT_EQ(ReadCertificate(credentials.m_CertificatePem).value().m_DnsNames,
            (std::vector<std::string>{"nodrixbox", "nodrixbox.example.org", "localhost"}));

  // The key is readable only by its owner, while the certificate is readable by all.
  EXPECT_EQ(ModeOf(m_Dir.File("tls")), fs::perms::owner_all);
  EXPECT_EQ(ModeOf(KeyPath()), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ModeOf(CertificatePath()), fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read | fs::perms::others_read);
  // Exactly one made line, with no reason after the fingerprint because nothing was replaced.
  EXPECT_EQ(MadeLines(), std::vector<std::string>{
                             "INFO  Made a new TLS certificate for nodrixbox (fingerprint " +
                             credentials.m_Fingerprint + ")"});
}

TEST_F(ServerCertificateTest, LaterCallsKeepTheCertificate) {
  const TTlsCredentials first = Load().value();
  // Still 31 days to go, and the names other than the host name may change.
  const TTlsCredentials later = Load(m_Now + kSelfSignedCertificateDays - kTlsRenewalDays - 1,
                                     {"nodrixbox", {}, {"192.168.1.20"}})
                                    .value();
  // The end lies one day beyond the renewal window, and only the host name is compared, so the
  // same pair comes back and no second made line appears.
  EXPECT_EQ(later.m_CertificatePem, first.m_CertificatePem);
  EXPECT_EQ(later.m_KeyPem, first.m_KeyPem);
  EXPECT_EQ(later.m_Fingerprint, first.m_Fingerprint);
  EXPECT_EQ(MadeLines().size(), 1u);
}

TEST_F(ServerCertificateTest, MadeAnewWhenItCannotServeOn) {
  // The cases expect 800 days on to fall within kTlsRenewalDays of the end, since their reason
  // names the expiry date.
  const TDateTime nearEnd = m_Now + 800;
  const struct {
    const char* name;
    std::function<void()> change;  // of the files
    TDateTime now;
    const char* hostName;
    std::string reason;
  } cases[] = {
      {"near expiry", nullptr, nearEnd, "nodrixbox",
       ": the old one expires on " + FormatISODate(m_Now + kSelfSignedCertificateDays)},
      {"host renamed", nullptr, m_Now, "otherbox", ": the old one does not name otherbox"},
      {"damaged certificate",
       [this] { WriteFileText(CertificatePath(), "-----BEGIN CERTIFICATE-----\nAAAA"); }, m_Now,
       "nodrixbox", ": the old one was damaged or did not match its key"},
      {"another key",
       [this] { WriteFileText(KeyPath(), MakeSelfSignedCertificate({}, m_Now).m_KeyPem); }, m_Now,
       "nodrixbox", ": the old one was damaged or did not match its key"},
      {"key removed", [this] { fs::remove(KeyPath()); }, m_Now, "nodrixbox",
       ": the old one was damaged or did not match its key"},
      {"both removed", [this] { fs::remove_all(m_Dir.File("tls")); }, m_Now, "nodrixbox", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, so the first Load makes a fresh pair for the change
    // to work on.
    fs::remove_all(m_Dir.File("tls"));
    const TTlsCredentials old = Load().value();
    // Cases without a change get their reason from the time or host name alone.
    if (c.change) {
      c.change();
    }
    const TCertificateNames names{c.hostName, {}, {}};
    const TResult<TTlsCredentials> renewed = Load(c.now, names);
    ASSERT_TRUE(renewed) << renewed.error().Text();
    // A new fingerprint shows a new pair, not the old one reloaded.
    EXPECT_NE(renewed.value().m_Fingerprint, old.m_Fingerprint);
    EXPECT_EQ(ReadFileText(CertificatePath()), renewed.value().m_CertificatePem);
    EXPECT_EQ(ReadFileText(KeyPath()), renewed.value().m_KeyPem);
    // The renewed key keeps mode 0600, even after the case that removed the whole folder.
    EXPECT_EQ(ModeOf(KeyPath()), fs::perms::owner_read | fs::perms::owner_write);
    const TCertificateInfo info = ReadCertificate(renewed.value().m_CertificatePem).value();
    // The new end is counted from the case's time, allowing an hour and a second of slack.
    EXPECT_NEAR(info.m_NotAfter, c.now + kSelfSignedCertificateDays, 1.0 / 24 + OneSecond);
    // The renamed host comes first among the DNS names.
    EXPECT_EQ(info.m_DnsNames.front(), c.hostName);
    // Only the case that removed both files expects no reason; removing the key alone leaves a
    // certificate and counts as damaged.
    EXPECT_EQ(MadeLines().back(), "INFO  Made a new TLS certificate for " +
                                      std::string(c.hostName) + " (fingerprint " +
                                      renewed.value().m_Fingerprint + ")" + c.reason);
  }
}

TEST_F(ServerCertificateTest, UsersOwnPairIsUsedAsItIs) {
  // A chain for another name, near its end: the user's choice, served as it is.
  const TSelfSignedCertificate own =
      MakeSelfSignedCertificate({"proxy.example.org", {}, {}}, m_Now - 820);
  // The chain's second certificate is for no names; the fingerprint must still be that of the
  // first one.
  const std::string chain =
      own.m_CertificatePem + MakeSelfSignedCertificate({}, m_Now).m_CertificatePem;
  WriteFileText(m_Dir.File("own.crt"), chain);
  WriteFileText(m_Dir.File("own.key"), own.m_KeyPem);
  m_Config.SetValueString(kTlsCertificatePathKey, m_Dir.File("own.crt"));
  m_Config.SetValueString(kTlsKeyPathKey, m_Dir.File("own.key"));

  const TResult<TTlsCredentials> loaded = Load();
  ASSERT_TRUE(loaded) << loaded.error().Text();
  EXPECT_EQ(loaded.value().m_CertificatePem, chain);
  EXPECT_EQ(loaded.value().m_KeyPem, own.m_KeyPem);
  EXPECT_EQ(loaded.value().m_Fingerprint, CertificateFingerprint(own.m_CertificatePem));
  EXPECT_EQ(loaded.value().m_Source, m_Dir.File("own.crt"));
  // No tls folder appears, so the own pair never touches the made one.
  EXPECT_FALSE(fs::exists(m_Dir.File("tls")));
  EXPECT_TRUE(MadeLines().empty());
}

TEST_F(ServerCertificateTest, UsersOwnPairThatCannotServeIsAFailure) {
  const TSelfSignedCertificate own =
      MakeSelfSignedCertificate({"proxy.example.org", {}, {}}, m_Now);
  WriteFileText(m_Dir.File("own.crt"), own.m_CertificatePem);
  WriteFileText(m_Dir.File("own.key"), own.m_KeyPem);
  WriteFileText(m_Dir.File("other.key"), MakeSelfSignedCertificate({}, m_Now).m_KeyPem);
  const struct {
    const char* certificate;  // file names in the folder; "" for none
    const char* key;
    const char* reason;
  } cases[] = {
      {"own.crt", "other.key", "the key does not belong to the certificate"},
      {"own.key", "own.key", "no certificate in the certificate's text"},
      {"own.crt", "own.crt", "no private key in the key's text"},
      {"missing.crt", "own.key", "Cannot open file"},
      {"own.crt", "missing.key", "Cannot open file"},
      {"own.crt", "", "\"server.tls.cert\" and \"server.tls.key\" name the pair together"},
      {"", "own.key", "\"server.tls.cert\" and \"server.tls.key\" name the pair together"},
  };
  for (const auto& c : cases) {
    // An empty name in the table becomes an empty path, as when the setting is absent.
    const std::string certificate = *c.certificate ? m_Dir.File(c.certificate) : "";
    const std::string key = *c.key ? m_Dir.File(c.key) : "";
    m_Config.SetValueString(kTlsCertificatePathKey, certificate);
    m_Config.SetValueString(kTlsKeyPathKey, key);
    const TResult<TTlsCredentials> loaded = Load();
    // Every case must fail; none falls back to a made pair.
    ASSERT_FALSE(loaded) << c.certificate << " " << c.key;
    EXPECT_THAT(loaded.error().m_Message,
                AllOf(HasSubstr("The TLS certificate \"" + certificate + "\" with the key \"" +
                                key + "\" cannot be used: "),
                      HasSubstr(c.reason)));
  }
  // Neither a failing own pair nor the empty-path cases created the made pair's folder.
  EXPECT_FALSE(fs::exists(m_Dir.File("tls")));
}

TEST_F(ServerCertificateTest, UnwritableFolderIsAFailure) {
  // A plain file named tls makes creating the folder fail, and the failure's text must contain
  // that path.
  WriteFileText(m_Dir.File("tls"), "a file where the folder belongs");
  const TResult<TTlsCredentials> loaded = Load();
  ASSERT_FALSE(loaded);
  EXPECT_THAT(loaded.error().Text(), HasSubstr(m_Dir.File("tls")));
  // No made line, since the failure comes before any logging.
  EXPECT_TRUE(MadeLines().empty());
}

}  // namespace
