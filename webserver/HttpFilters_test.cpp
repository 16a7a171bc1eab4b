/*
 * Tests the filter chain and the built-in filters. A server's collections hold the four named
 * filters; AddFilter and the insert methods order a chain; a filter that clears processNext stops
 * it. Caching sets Cache-Control by extension and method, Deflate yields a zlib stream that
 * inflates back, and AcceptsCoding honours q weights. Run builds a request and a response from
 * listener structs and runs one collection on them.
 */
#include "webserver/HttpFilters.h"
#include "webserver/WebServerTestSupport.h"

#include <gtest/gtest.h>

#include "foundation/i18n/ResourceManager.h"
#include "foundation/runtime/Clock.h"
#include "webserver/HttpRequest.h"
#include "webserver/HttpResponse.h"
#include "webserver/WebServer.h"

namespace {

// Records its name when it runs; stops the chain when told to.
class TRecordingFilter : public THttpFilter {
 public:
  TRecordingFilter(std::string name, std::vector<std::string>& log, bool stop = false)
      : THttpFilter(std::move(name)), m_Log(log), m_Stop(stop) {}
  void DoFilter(THttpRequest&, THttpResponse&, bool& processNext) override {
    m_Log.push_back(GetName());
    // Clears processNext only when built to stop.
    processNext = !m_Stop;
  }

 private:
  std::vector<std::string>& m_Log;
  bool m_Stop;
};

class FilterTest : public ::testing::Test {
 protected:
  // Runs the request filters on a request for target.
  void Run(THttpFilterCollection& filters, const std::string& target,
           const std::string& method = "GET") {
    THttpListenerRequest platform;
    platform.m_Method = method;
    platform.m_Target = target;
    THttpRequest request(platform);
    request.Prepare({});
    THttpListenerResponse platformResponse;
    THttpResponse response(platformResponse, m_Clock);
    filters.ExecuteFilters(request, response, m_ProcessNext);
    // Read after the chain has run; empty when no filter set the header.
    m_CacheControl = response.GetHeader("Cache-Control");
  }

  TFakeClock m_Clock{EncodeDate(2026, 1, 1)};
  TWebServer m_Server{TResourceManager::Instance(), m_Clock};
  // The server is never started here, so additions pass Insert's active-server check.
  THttpFilterCollection m_Filters{m_Server, m_Server.GetLogger()};
  std::vector<std::string> m_Log;
  bool m_ProcessNext = false;
  std::string m_CacheControl;
};

TEST_F(FilterTest, TheServerHasItsFourFiltersInOrder) {
  EXPECT_NE(m_Server.RequestFilters().GetFilterAs<TGlobalRedirectHttpFilter>("Redirect"), nullptr);
  EXPECT_NE(m_Server.RequestFilters().GetFilterAs<TAuthenticationHttpFilter>("Authentication"),
            nullptr);
  EXPECT_NE(m_Server.ResponseFilters().GetFilterAs<TCachingHttpFilter>("Caching"), nullptr);
  EXPECT_NE(m_Server.ResponseFilters().GetFilterAs<TCompressHttpFilter>("Compress"), nullptr);
  // Redirect and Authentication only; Caching and Compress are response filters.
  EXPECT_EQ(m_Server.RequestFilters().Count(), 2);
  // GetFilter compares names exactly, so "compress" does not find "Compress".
  EXPECT_EQ(m_Server.ResponseFilters().GetFilter("compress"), nullptr) << "names are exact";
}

TEST_F(FilterTest, AddAndInsertByName) {
  m_Filters.AddFilter(std::make_unique<TRecordingFilter>("B", m_Log));
  m_Filters.InsertFilterBefore(std::make_unique<TRecordingFilter>("A", m_Log), "B");
  m_Filters.InsertFilterAfter(std::make_unique<TRecordingFilter>("C", m_Log), "B");
  // Traced: B; then A before B gives A,B; C after B gives A,B,C; A2 after A gives A,A2,B,C. The
  // two inserts next to "missing" add nothing.
  m_Filters.InsertFilterAfter(std::make_unique<TRecordingFilter>("A2", m_Log), "A");
  m_Filters.InsertFilterBefore(std::make_unique<TRecordingFilter>("X", m_Log), "missing");
  m_Filters.InsertFilterAfter(std::make_unique<TRecordingFilter>("Y", m_Log), "missing");
  Run(m_Filters, "/");
  EXPECT_EQ(m_Log, (std::vector<std::string>{"A", "A2", "B", "C"}));
  // ExecuteFilters started it true and no filter cleared it.
  EXPECT_TRUE(m_ProcessNext);
}

TEST_F(FilterTest, AFilterStopsTheChain) {
  m_Filters.AddFilter(std::make_unique<TRecordingFilter>("first", m_Log));
  m_Filters.AddFilter(std::make_unique<TRecordingFilter>("stop", m_Log, true));
  m_Filters.AddFilter(std::make_unique<TRecordingFilter>("never", m_Log));
  Run(m_Filters, "/");
  // "never" is not run, because "stop" cleared processNext.
  EXPECT_EQ(m_Log, (std::vector<std::string>{"first", "stop"}));
  EXPECT_FALSE(m_ProcessNext);
}

TEST_F(FilterTest, CachingHeadersByExtensionAndMethod) {
  auto* caching = m_Server.ResponseFilters().GetFilterAs<TCachingHttpFilter>("Caching");
  caching->SetMaxAgeInSeconds(86400);
  struct {
    const char* m_Target;
    const char* m_Method;
    const char* m_Expected;
  } cases[] = {{"/img/a.PNG", "GET", "max-age=86400"},
               {"/a.css", "GET", "max-age=86400"},
               {"/a.html", "GET", ""},
               {"/a.do", "GET", ""},
               {"/a.png", "POST", "no-cache"},
               {"/folder.png/", "POST", ""},
               {"/noextension", "GET", ""}};
  for (const auto& c : cases) {
    // The response is empty, so Compress leaves it alone (0 bytes is within its minimum size) and
    // only Caching shows.
    Run(m_Server.ResponseFilters(), c.m_Target, c.m_Method);
    EXPECT_EQ(m_CacheControl, c.m_Expected) << c.m_Method << " " << c.m_Target;
  }
}

TEST(DeflateTest, IsTheWholeZlibStream) {
  std::string deflated = Deflate(std::string(1000, 'z'));
  EXPECT_LT(deflated.size(), 100u);
  EXPECT_EQ(static_cast<unsigned char>(deflated[0]), 0x78) << "the zlib header";
  // A round trip through InflateZlib checks the whole stream, checksum included.
  EXPECT_EQ(InflateZlib(deflated), std::string(1000, 'z')) << "with its checksum";
}

TEST(DeflateTest, AcceptEncodingWeights) {
  struct {
    const char* m_Accept;
    bool m_Deflate;
  } cases[] = {{"deflate", true},
               {"gzip, deflate, br", true},
               {"DEFLATE", true},
               {"deflate;q=0.5", true},
               {"deflate; q=1.0", true},
               {"deflate;q=0", false},
               {"deflate;q=0.000", false},
               {"gzip;q=1, deflate;q=0", false},
               {"*", true},
               {"*;q=0", false},
               {"*, deflate;q=0", false},
               {"deflate;q=0.001, *;q=0", true},
               {"gzip, br", false},
               {"deflater", false},
               {"", false}};
  // For example, "deflate;q=0.001, *;q=0" accepts: the named weight 0.001 is above zero and
  // overrides the refusing wildcard.
  for (const auto& c : cases) {
    EXPECT_EQ(AcceptsCoding(c.m_Accept, "deflate"), c.m_Deflate) << c.m_Accept;
  }
}

}  // namespace
