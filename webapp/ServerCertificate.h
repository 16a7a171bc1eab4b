#pragma once

#include <string>

#include "foundation/crypt/TlsCertificate.h"
#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Result.h"

class TConfiguration;
class TLogger;

// What HTTPS serves: a PEM certificate (chain) and its private key.
struct TTlsCredentials {
  // m_Source of the certificate the service made itself.
  static constexpr const char* kMadeSource = "made";

  std::string m_CertificatePem;
  std::string m_KeyPem;
  // Of the first certificate, for users to compare with what their browser shows.
  std::string m_Fingerprint;
  // The path of the user's certificate, or kMadeSource for our own.
  std::string m_Source;
};

// A certificate made here lasts this many days at least from the start
// it is loaded at; one that ends sooner is made anew.
inline constexpr int kTlsRenewalDays = 30;

// The user's own pair when "server.tls.cert" or "server.tls.key" names one,
// read as it is: a key missing from the settings, a file that cannot be
// read or a key that is not the certificate's is the failure, naming the
// files and the reason. Otherwise our own, in dataDir (ending with "/") +
// "tls/" (folder 0700, server.key 0600, server.crt 0644): made at the first
// call, and made anew when it expires within kTlsRenewalDays of now, does
// not name names.m_HostName, or when its files are damaged or do not match;
// each new one is logged at info with its fingerprint and why it replaced
// the old one. A failure when the files cannot be written.
TResult<TTlsCredentials> LoadServerCertificate(const TConfiguration& config,
                                               const std::string& dataDir,
                                               const TCertificateNames& names, TDateTime now,
                                               TLogger& logger);
