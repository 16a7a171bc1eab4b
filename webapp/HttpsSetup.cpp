/*
 * Reads, checks and writes the HTTPS settings in the configuration, and starts the HTTPS listener
 * from them. Start loads the certificate and starts the listener. Under m_Lock it then records
 * either the port actually served and the fingerprint, or the text of the problem. ServedPort and
 * AddScriptData read that state later from request threads. Refusal only checks values, and Store
 * writes them without saving the file.
 */
#include "webapp/HttpsSetup.h"

#include "config/Configuration.h"
#include "config/DataFiles.h"
#include "foundation/i18n/ResourceManager.h"
#include "foundation/logging/Logger.h"
#include "webapp/ServerCertificate.h"
#include "webapp/WebApplication.h"
#include "webserver/WebServer.h"

namespace {

constexpr const char* kOnKey = "server.https";
constexpr const char* kPortKey = "server.https.port";
constexpr const char* kServedPortKey = "web.server.https.port";

}  // namespace

THttpsSetup::THttpsSetup(TConfiguration& config, std::string dataDir, TLogger& logger,
                         const TClock& clock)
    : m_Config(config), m_DataDir(std::move(dataDir)), m_Logger(logger), m_Clock(clock) {}

THttpsConfig THttpsSetup::Stored() const {
  THttpsConfig values;
  values.m_On = m_Config.GetValueBoolean(kOnKey, false);
  values.m_Port = m_Config.GetValueInt64(kPortKey, THttpsConfig::kDefaultPort);
  values.m_CertificateFile = m_Config.GetValueString(kTlsCertificatePathKey, "");
  values.m_KeyFile = m_Config.GetValueString(kTlsKeyPathKey, "");
  return values;
}

std::optional<std::pair<const char*, const char*>> THttpsSetup::Refusal(const THttpsConfig& values,
                                                                        int httpPort) {
  // Example: with httpPort 2388, a port of 0, 65536 or 2388 is refused under "httpsPort".
  if (values.m_Port < 1 || values.m_Port > 65535 || values.m_Port == httpPort) {
    return std::pair{"httpsPort", "err.settings.httpsport"};
  }
  const bool certificate = !values.m_CertificateFile.empty();
  const bool key = !values.m_KeyFile.empty();
  // Both paths empty means the own certificate is used. Exactly one path set, or a path not
  // starting with '/' such as "nodrix.pem", is refused under "tlsCert".
  if (certificate != key || (certificate && (values.m_CertificateFile.front() != '/' ||
                                             values.m_KeyFile.front() != '/'))) {
    return std::pair{"tlsCert", "err.settings.tlsfiles"};
  }
  return std::nullopt;
}

// Refusal is not called here, so the caller checks the values first.
void THttpsSetup::Store(const THttpsConfig& values) {
  m_Config.SetValueBoolean(kOnKey, values.m_On);
  m_Config.SetValueInt64(kPortKey, values.m_Port);
  m_Config.SetValueString(kTlsCertificatePathKey, values.m_CertificateFile);
  m_Config.SetValueString(kTlsKeyPathKey, values.m_KeyFile);
}

void THttpsSetup::Start(TWebServer& server, const TCertificateNames& names) {
  const THttpsConfig values = Stored();
  // The served port is reset first, so a value from an earlier run never survives while HTTPS is
  // off or fails to start.
  m_Config.SetValueInt64(kServedPortKey, 0);
  if (!values.m_On) {
    return;
  }
  const TResult<TTlsCredentials> credentials =
      LoadServerCertificate(m_Config, m_DataDir, names, m_Clock.Now(), m_Logger);
  std::string problem;
  if (credentials) {
    // Start does not check the port with Refusal, and the tests start it with port 0. For that
    // reason the port served is read back from the server later, not taken from the settings.
    server.SetHttpsPort(static_cast<int>(values.m_Port));
    const TResult<void> started =
        server.StartHttps({credentials.value().m_CertificatePem, credentials.value().m_KeyPem},
                          TWebApplication::kPortRetries);
    if (!started) {
      problem = started.error().Text();
    }
  } else {
    problem = credentials.error().m_Message;
  }
  // The lock is taken only after loading and starting, just for writing the shared state.
  TMutexLock lock(m_Lock);
  if (!problem.empty()) {
    // m_ServedPort stays 0 here, so the settings page shows this problem instead of a port.
    m_Problem = problem;
    m_Logger.error("HTTPS is not served: " + problem + "; the web interface stays on HTTP");
    return;
  }
  m_ServedPort = server.GetHttpsListeningPort();
  m_Fingerprint = credentials.value().m_Fingerprint;
  m_Config.SetValueInt64(kServedPortKey, m_ServedPort);
  m_Logger.info("HTTPS served on port " + std::to_string(m_ServedPort) +
                ", certificate fingerprint (SHA-256) " + m_Fingerprint);
}

int THttpsSetup::ServedPort() const {
  TMutexLock lock(m_Lock);
  return m_ServedPort;
}

void THttpsSetup::AddScriptData(const TResourceManager& resources, int language,
                                TJSONObject& data) const {
  const THttpsConfig values = Stored();
  data.SetValueBoolean("https", values.m_On);
  // The port goes to the page as text, the form the settings field reads.
  data.SetValueString("httpsPort", std::to_string(values.m_Port));
  data.SetValueString("tlsCert", values.m_CertificateFile);
  data.SetValueString("tlsKey", values.m_KeyFile);
  TMutexLock lock(m_Lock);
  std::string status;
  // Order of the status: served first, then a recorded problem, then "on but not yet served".
  // HTTPS that is off and never failed shows an empty string.
  if (m_ServedPort != 0) {
    status = resources.FormatString("w.sett.https.served", language, std::to_string(m_ServedPort),
                                    m_Fingerprint);
  } else if (!m_Problem.empty()) {
    status = resources.FormatString("w.sett.https.failed", language, m_Problem);
  } else if (values.m_On) {
    status = resources.GetString("w.sett.https.later", language);
  }
  data.SetValueString("httpsStatus", status);
  // True whenever Start recorded a problem, independent of the stored on/off value.
  data.SetValueBoolean("httpsFailed", !m_Problem.empty());
}
