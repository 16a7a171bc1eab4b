/*
 * Picks the pair HTTPS serves. When either settings key names a file, the user's pair is read and
 * checked, and every problem is a failure with no fallback. Otherwise the pair in the data folder
 * is reused unless ReasonToRenew finds a reason. In that case a new self-signed pair is made,
 * written key first, and logged with its fingerprint and the reason.
 */
#include "webapp/ServerCertificate.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "config/Configuration.h"
#include "config/DataFiles.h"
#include "foundation/io/AtomicFile.h"
#include "foundation/io/FileErrors.h"
#include "foundation/logging/Logger.h"
#include "foundation/misc/MiscUtils.h"

namespace {

namespace fs = std::filesystem;

// The fingerprint is taken into a local first, because the PEM is then moved into the result.
TTlsCredentials Credentials(std::string certificatePem, std::string keyPem, std::string source) {
  std::string fingerprint = CertificateFingerprint(certificatePem);
  return {std::move(certificatePem), std::move(keyPem), std::move(fingerprint), std::move(source)};
}

TResult<TTlsCredentials> LoadOwnPair(const std::string& certificatePath,
                                     const std::string& keyPath) {
  const std::string what = "The TLS certificate \"" + certificatePath + "\" with the key \"" +
                           keyPath + "\" cannot be used: ";
  // One key set alone fails here instead of falling back to the made pair.
  if (certificatePath.empty() || keyPath.empty()) {
    return TFailure{"",
                    {},
                    what + "\"" + kTlsCertificatePathKey + "\" and \"" + kTlsKeyPathKey +
                        "\" name the pair together"};
  }
  std::string certificatePem, keyPem;
  // If the certificate cannot be read, the key is not tried; the message is that of the first
  // failing read.
  try {
    certificatePem = ReadWholeFile(certificatePath);
    keyPem = ReadWholeFile(keyPath);
  } catch (const EFileError& e) {
    return TFailure{"", {}, what + e.what()};
  }
  if (const TResult<void> checked = CheckCertificateAndKey(certificatePem, keyPem); !checked) {
    return TFailure{"", {}, what + checked.error().m_Message};
  }
  return Credentials(std::move(certificatePem), std::move(keyPem), certificatePath);
}

// Why the pair in the files must be made anew ("" when there is none yet);
// nothing when it serves on.
std::optional<std::string> ReasonToRenew(const std::string& certificatePem,
                                         const std::string& keyPem, const std::string& hostName,
                                         TDateTime now) {
  // The empty reason marks the first creation, which the log line shows with no reason. One file
  // empty and the other not falls through and is reported as damaged.
  if (certificatePem.empty() && keyPem.empty()) {
    return "";
  }
  const TResult<TCertificateInfo> info = ReadCertificate(certificatePem);
  if (!info || !CheckCertificateAndKey(certificatePem, keyPem)) {
    return "the old one was damaged or did not match its key";
  }
  // Renewal starts kTlsRenewalDays before the end: with 30, a certificate ending 29 days after now
  // is replaced, and one ending 31 days after is kept.
  if (info.value().m_NotAfter < now + kTlsRenewalDays) {
    return "the old one expires on " + FormatISODate(info.value().m_NotAfter);
  }
  const std::vector<std::string>& dnsNames = info.value().m_DnsNames;
  // Only the host name must be among the DNS names, so other names may change without a renewal;
  // an empty host name skips this check.
  if (!hostName.empty() &&
      std::find(dnsNames.begin(), dnsNames.end(), hostName) == dnsNames.end()) {
    return "the old one does not name " + hostName;
  }
  return std::nullopt;
}

// The file's content; empty when there is none or it cannot be read (both
// lead to a new pair).
std::string ReadIfThere(const std::string& path) {
  try {
    return ReadWholeFile(path);
  } catch (const EFileError&) {
    return "";
  }
}

void WriteMadePair(const std::string& dataDir, const TSelfSignedCertificate& made) {
  // The folder's mode is set to 0700 on every renewal, even when the folder already existed.
  const fs::path folder = fs::path(dataDir + kTlsCertificateFile).parent_path();
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  // The key is written before the certificate. The filesystem calls here throw on failure, which
  // LoadMadePair turns into a failure result.
  ReplaceFileAtomically(dataDir + kTlsKeyFile, made.m_KeyPem);
  // Public, like every certificate a server sends; the key stays 0600.
  const std::string certificatePath = dataDir + kTlsCertificateFile;
  ReplaceFileAtomically(certificatePath, made.m_CertificatePem);
  fs::permissions(certificatePath,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read,
                  fs::perm_options::replace);
}

TResult<TTlsCredentials> LoadMadePair(const std::string& dataDir, const TCertificateNames& names,
                                      TDateTime now, TLogger& logger) {
  std::string certificatePem = ReadIfThere(dataDir + kTlsCertificateFile);
  std::string keyPem = ReadIfThere(dataDir + kTlsKeyFile);
  const std::optional<std::string> reason =
      ReasonToRenew(certificatePem, keyPem, names.m_HostName, now);
  if (!reason) {
    return Credentials(std::move(certificatePem), std::move(keyPem), TTlsCredentials::kMadeSource);
  }
  TSelfSignedCertificate made;
  try {
    made = MakeSelfSignedCertificate(names, now);
    WriteMadePair(dataDir, made);
  } catch (const std::exception& e) {
    // Nothing is logged when making or writing fails.
    return TFailure::FromException(e);
  }
  TTlsCredentials credentials = Credentials(std::move(made.m_CertificatePem),
                                            std::move(made.m_KeyPem), TTlsCredentials::kMadeSource);
  std::string message = "Made a new TLS certificate for " + names.m_HostName + " (fingerprint " +
                        credentials.m_Fingerprint + ")";
  // For the first creation the reason is empty, so the line ends with the fingerprint.
  if (!reason->empty()) {
    message += ": ";
    message += *reason;
  }
  logger.info(message);
  return credentials;
}

}  // namespace

TResult<TTlsCredentials> LoadServerCertificate(const TConfiguration& config,
                                               const std::string& dataDir,
                                               const TCertificateNames& names, TDateTime now,
                                               TLogger& logger) {
  const std::string certificatePath = config.GetValueString(kTlsCertificatePathKey, "");
  const std::string keyPath = config.GetValueString(kTlsKeyPathKey, "");
  if (!certificatePath.empty() || !keyPath.empty()) {
    return LoadOwnPair(certificatePath, keyPath);
  }
  return LoadMadePair(dataDir, names, now, logger);
}
