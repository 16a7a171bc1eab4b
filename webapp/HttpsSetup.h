#pragma once

#include <optional>
#include <string>
#include <utility>

#include "foundation/json/JSON.h"
#include "foundation/runtime/Clock.h"
#include "foundation/runtime/Mutex.h"

class TConfiguration;
class TLogger;
class TResourceManager;
class TWebServer;
struct TCertificateNames;

// The HTTPS settings: top-level keys of nodrix.cfg, in force from the next
// start of the service.
struct THttpsConfig {
  static constexpr int kDefaultPort = 2389;

  bool m_On = false;              // "server.https"
  int64_t m_Port = kDefaultPort;  // "server.https.port"
  std::string m_CertificateFile;  // "server.tls.cert": a PEM chain; empty: our own
  std::string m_KeyFile;          // "server.tls.key"
};

// HTTPS for the web interface, beside HTTP: the settings, the start of the
// HTTPS listener with the certificate in use (ServerCertificate.h), and what
// the settings page shows of it (the port served, the certificate's
// fingerprint, why it could not start).
//
// Threading: Start runs on the service thread before requests can ask;
// the state it leaves is read by request threads under m_Lock.
class THttpsSetup {
 public:
  THttpsSetup(TConfiguration& config, std::string dataDir, TLogger& logger,
              const TClock& clock = TClock::System());

  THttpsConfig Stored() const;
  // Field and resource id of the first value the settings page may not
  // store: a port outside 1 ... 65535 or the web interface's own; a
  // certificate without its key (or the other way), or a path that is not
  // absolute.
  static std::optional<std::pair<const char*, const char*>> Refusal(const THttpsConfig& values,
                                                                    int httpPort);
  // Into nodrix.cfg (the caller saves it).
  void Store(const THttpsConfig& values);

  // After HTTP listens: HTTPS on the configured port (or the next free one)
  // when it is on, and "web.server.https.port" in nodrix.cfg (0 without).
  // A failure is logged as an error and kept for the settings page; HTTP
  // goes on.
  void Start(TWebServer& server, const TCertificateNames& names);
  // 0 while HTTPS is not served.
  int ServedPort() const;

  // "https", "httpsPort", "tlsCert", "tlsKey" (the stored values) and
  // "httpsStatus" (served: the port and the fingerprint; on but not served:
  // why, or that it starts with the service).
  void AddScriptData(const TResourceManager& resources, int language, TJSONObject& data) const;

 private:
  TConfiguration& m_Config;
  const std::string m_DataDir;
  TLogger& m_Logger;
  const TClock& m_Clock;
  mutable TMutex m_Lock;
  int m_ServedPort NODRIX_GUARDED_BY(m_Lock) = 0;
  std::string m_Fingerprint NODRIX_GUARDED_BY(m_Lock);
  std::string m_Problem NODRIX_GUARDED_BY(m_Lock);
};
