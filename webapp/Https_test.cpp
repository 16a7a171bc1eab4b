// HTTPS of the web application: served beside HTTP with the certificate in
// use, shown on the settings page, and the plain HTTP of other computers
// sent over to it.
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/DataFiles.h"
#include "webapp/HttpsRedirectFilter.h"
#include "webapp/HttpsSetup.h"
#include "webapp/WebAppTestSupport.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"

namespace {

using ::testing::HasSubstr;

class HttpsAppTest : public WebAppTest {
 protected:
  // Fetches the settings page's script resource and parses the page data out of its body.
  TJSONObjectPtr SettingsData() {
    TTestClient client = Client();
    return PageData(client.Get("/nodrix/resources.js.do?p=settings").m_Body);
  }
};

TEST_F(HttpsAppTest, OnItIsServedBesideHttpWithOurOwnCertificate) {
  m_Config.SetValueBoolean("server.https", true);
  // Port 0 leaves the choice to the listener, so the test reads the actual port back from
  // ServedHttpsPort.
  m_Config.SetValueInt64("server.https.port", 0);
  StartApp();
  const int port = m_App->ServedHttpsPort();
  ASSERT_GT(port, 0);
  EXPECT_EQ(m_Config.GetValueInt64("web.server.https.port"), port);
  // With no files configured, the own certificate is written into the data directory.
  EXPECT_TRUE(std::filesystem::exists(m_Dir.File(kTlsCertificateFile)));
  const TJSONObjectPtr data = SettingsData();
  EXPECT_TRUE(data->GetValueBoolean("https"));
  EXPECT_THAT(data->GetValueString("httpsStatus"),
              HasSubstr("Served on port " + std::to_string(port)));
  EXPECT_FALSE(data->GetValueBoolean("httpsFailed"));
}

TEST_F(HttpsAppTest, APairThatIsNoPairKeepsHttpAndSaysWhy) {
  m_Config.SetValueBoolean("server.https", true);
  m_Config.SetValueInt64("server.https.port", 0);
  // Both paths are absolute and paired, so they pass Refusal's checks, but loading fails because
  // the files do not exist.
  m_Config.SetValueString(kTlsCertificatePathKey, m_Dir.File("missing.pem"));
  m_Config.SetValueString(kTlsKeyPathKey, m_Dir.File("missing.key"));
  StartApp();
  EXPECT_EQ(m_App->ServedHttpsPort(), 0);
  EXPECT_EQ(m_Config.GetValueInt64("web.server.https.port"), 0);
  // The failure is logged as an error, and HTTP goes on serving the settings page fetched below.
  EXPECT_TRUE(m_Capture.Contains("HTTPS is not served: "));
  const TJSONObjectPtr data = SettingsData();
  EXPECT_TRUE(data->GetValueBoolean("httpsFailed"));
  // The status shows the recorded problem, which names the missing certificate file.
  EXPECT_THAT(data->GetValueString("httpsStatus"), HasSubstr("missing.pem"));
}

TEST_F(HttpsAppTest, OffNothingIsServedAndTheServedPortIsZero) {
  m_Config.SetValueInt64("web.server.https.port", 2389);  // of an earlier run
  // Start resets the stored served port to 0 even with HTTPS off.
  StartApp();
  EXPECT_EQ(m_App->ServedHttpsPort(), 0);
  EXPECT_EQ(m_Config.GetValueInt64("web.server.https.port"), 0);
  // With HTTPS off, no certificate is generated.
  EXPECT_FALSE(std::filesystem::exists(m_Dir.File(kTlsCertificateFile)));
  // The status is empty because HTTPS is not served, has no problem and is not switched on.
  EXPECT_EQ(SettingsData()->GetValueString("httpsStatus"), "");
}

TEST(HttpsSetupTest, TheSettingsPageMayStoreOnlyUsableValues) {
  const struct {
    THttpsConfig m_Values;
    // Holds the field Refusal should name.
    const char* m_Field;  // "" when they may be stored
  } cases[] = {
      {{true, 2389, "", ""}, ""},
      {{false, 443, "/etc/ssl/nodrix.pem", "/etc/ssl/private/nodrix.key"}, ""},
      {{true, 0, "", ""}, "httpsPort"},
      {{true, 65536, "", ""}, "httpsPort"},
      {{true, 2388, "", ""}, "httpsPort"},  // the HTTP port
      {{true, 2389, "/etc/ssl/nodrix.pem", ""}, "tlsCert"},
      {{true, 2389, "", "/etc/ssl/nodrix.key"}, "tlsCert"},
      {{true, 2389, "nodrix.pem", "nodrix.key"}, "tlsCert"},
  };
  for (const auto& c : cases) {
    // The HTTP port is 2388, so the 2388 case meets the rule against the web interface's own port.
    // The relative paths fail the leading '/' check.
    const auto refusal = THttpsSetup::Refusal(c.m_Values, 2388);
    // No refusal counts as "", so both outcomes compare as strings.
    EXPECT_EQ(refusal ? refusal->first : "", std::string(c.m_Field))
        << c.m_Values.m_Port << " " << c.m_Values.m_CertificateFile;
  }
}

// What the filter makes of a request over plain HTTP.
struct TRedirected {
  // False when the filter answered the request itself and stopped the chain.
  bool m_Served;  // went on to the application
  std::string m_Location;
};

// Builds a platform request with a fixed Host header and runs the filter alone on it. The result
// tells whether the request went on and which Location was set.
TRedirected Filter(int httpsPort, const std::string& remote, const std::string& target,
                   bool secure = false, const std::string& method = "GET") {
  THttpListenerRequest platform;
  platform.m_Method = method;
  platform.m_Target = target;
  platform.m_RemoteAddress = remote;
  platform.m_Secure = secure;
  platform.m_Headers = {{"Host", "pc1.example.org:2388"}};
  THttpRequest request(platform);
  request.Prepare({});
  THttpListenerResponse platformResponse;
  THttpResponse response(platformResponse, TClock::System());
  // The filter's port function gives the same port on every call.
  THttpsRedirectFilter filter([httpsPort] { return httpsPort; });
  bool processNext = true;
  filter.DoFilter(request, response, processNext);
  // The redirect code is checked only when the filter stopped the request. Only GET expects 301
  // here, and every other method 308.
  if (!processNext) {
    EXPECT_EQ(response.GetResponseCode(), method == "GET" ? 301 : 308) << method;
  }
  return {processNext, response.GetHeader("Location")};
}

// A client on another computer over plain HTTP is redirected with its path and query. Peer
// actions, any 127.x.x.x address, ::1, secure requests and port 0 all pass through.
TEST(HttpsRedirectTest, OtherComputersGoOverAndThisOneAndThePeersStay) {
  const struct {
    int m_HttpsPort;
    const char* m_Remote;
    const char* m_Target;
    bool m_Secure;
    const char* m_Location;  // "" when served
  } cases[] = {
      {2389, "192.0.2.7", "/nodrix/login.do?x=1", false,
       "https://pc1.example.org:2389/nodrix/login.do?x=1"},
      {2389, "2001:db8::7", "/nodrix/", false, "https://pc1.example.org:2389/nodrix/"},
      {2389, "192.0.2.7", "/nodrix/_peer.do", false, ""},
      {2389, "192.0.2.7", "/nodrix/_sync.do", false, ""},
      {2389, "192.0.2.7", "/nodrix/_action.do", false, ""},
      {2389, "127.0.0.1", "/nodrix/login.do", false, ""},
      {2389, "127.0.3.4", "/nodrix/login.do", false, ""},
      {2389, "::1", "/nodrix/login.do", false, ""},
      {2389, "192.0.2.7", "/nodrix/login.do", true, ""},
      {0, "192.0.2.7", "/nodrix/login.do", false, ""},  // HTTPS not served
  };
  for (const auto& c : cases) {
    const TRedirected result = Filter(c.m_HttpsPort, c.m_Remote, c.m_Target, c.m_Secure);
    // A request goes on exactly when no Location is expected.
    EXPECT_EQ(result.m_Served, std::string(c.m_Location).empty()) << c.m_Remote << c.m_Target;
    EXPECT_EQ(result.m_Location, c.m_Location) << c.m_Remote << c.m_Target;
  }
}

TEST(HttpsRedirectTest, APostKeepsItsMethodThroughTheRedirect) {
  // Filter itself checks that this POST got 308 rather than 301.
  const TRedirected result = Filter(2389, "192.0.2.7", "/nodrix/api/v1/actions", false, "POST");
  EXPECT_FALSE(result.m_Served);
  EXPECT_EQ(result.m_Location, "https://pc1.example.org:2389/nodrix/api/v1/actions");
}

// The Host header's own port, if any, is replaced by the HTTPS port, and an IPv6 address keeps its
// brackets.
TEST(HttpsRedirectTest, TheLocationKeepsTheHostAndTakesTheHttpsPort) {
  const struct {
    const char* m_Host;
    const char* m_Location;
  } cases[] = {
      {"pc1", "https://pc1:2389/t"},
      {"pc1:2388", "https://pc1:2389/t"},
      {"192.0.2.7:80", "https://192.0.2.7:2389/t"},
      {"[2001:db8::7]:2388", "https://[2001:db8::7]:2389/t"},
      {"[2001:db8::7]", "https://[2001:db8::7]:2389/t"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HttpsLocation(c.m_Host, 2389, "/t"), c.m_Location) << c.m_Host;
  }
}

}  // namespace
