#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/runtime/DateTime.h"
#include "foundation/runtime/Result.h"

// The certificate the web interface serves over HTTPS when the user names
// none of their own: made here, self-signed, for the names and addresses
// under which browsers reach this computer; and the checks of a certificate
// and key read from files. Every text is PEM.

// What a certificate is made for.
struct TCertificateNames {
  // The computer's host name: the subject's common name and the first DNS name.
  std::string m_HostName;
  // More DNS names (the fully qualified name, aliases); "localhost" is always added.
  std::vector<std::string> m_OtherNames;
  // IPv4 and IPv6 addresses as text ("192.168.1.20", "fd00::5"). A text that
  // is no address (a scoped "fe80::1%eth0") is left out.
  std::vector<std::string> m_Addresses;
};

struct TSelfSignedCertificate {
  std::string m_CertificatePem;
  std::string m_KeyPem;  // PKCS#8, unencrypted
};

// The days a made certificate lasts: the most that browsers accept.
inline constexpr int kSelfSignedCertificateDays = 825;

// An ECDSA P-256 key and an X.509 v3 certificate signed with it (SHA-256),
// valid from a day before now for kSelfSignedCertificateDays, with a random
// 128-bit serial; subject and issuer "CN=<host name>, O=Nodrix" (no common
// name when the host name is longer than the 64 characters it may have);
// subjectAltName with the DNS names (host name first, then the others and
// "localhost", each once) and the addresses; a server's certificate that is
// no authority (basicConstraints, keyUsage digitalSignature, extendedKeyUsage
// serverAuth, subject key identifier). Raises Exception when OpenSSL fails.
TSelfSignedCertificate MakeSelfSignedCertificate(const TCertificateNames& names, TDateTime now);

// The SHA-256 digest of the first certificate's DER bytes as upper-case hex
// pairs joined by ":", the text `openssl x509 -noout -fingerprint -sha256`
// prints after "=". Raises Exception for a text that holds no certificate.
std::string CertificateFingerprint(std::string_view pem);

struct TCertificateInfo {
  TDateTime m_NotAfter = 0;  // local time
  std::vector<std::string> m_DnsNames;
  // In the usual short form ("192.168.1.20", "fd00::5", "::1").
  std::vector<std::string> m_Addresses;
};

// The first certificate of the text: when it ends and the names of its
// subjectAltName. A failure for a text that holds no certificate.
TResult<TCertificateInfo> ReadCertificate(std::string_view pem);

// Both readable and the key is the certificate's (its first one). The
// failure says which: "no certificate in the certificate's text", "no
// private key in the key's text" (an encrypted key counts as none: nothing
// asks for its pass phrase), "the key does not belong to the certificate".
TResult<void> CheckCertificateAndKey(std::string_view certificatePem, std::string_view keyPem);
