/*
 * Runs TServiceStatus against a local test HTTP server. AskOnce is tried with three responses and
 * with a port whose server is gone. The polling object is checked while the response changes under
 * it.
 */
#include "helper/ServiceStatus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "helper/QtTestApplication.h"
#include "tests/support/TestHttpServer.h"

namespace {

constexpr char kPath[] = "/nodrix/checkOnline.do";

TTestHttpResponse Answer(int status, std::string body) {
  TTestHttpResponse response;
  response.m_Status = status;
  response.m_Body = std::move(body);
  return response;
}

class ServiceStatusTest : public testing::Test {
 protected:
  QApplication& m_Application = TestApplication();
  TTestHttpServer m_Server;
};

TEST_F(ServiceStatusTest, OnlineOnlyWhenTheServiceSaysSo) {
  struct TCase {
    const char* m_Name;
    TTestHttpResponse m_Response;
    bool m_Expected;
  };
  const std::vector<TCase> cases = {
      {"running", Answer(200, R"({"online":true})"), true},
      {"another program", Answer(200, "<html></html>"), false},
      {"not found", Answer(404, ""), false},
  };
  for (const TCase& c : cases) {
    m_Server.SetResponse(kPath, c.m_Response);
    EXPECT_EQ(TServiceStatus::AskOnce(m_Server.Port(), 5000), c.m_Expected) << c.m_Name;
  }
  for (const TTestHttpRequest& request : m_Server.Requests()) {
    EXPECT_EQ(request.m_Method, "POST");
    EXPECT_EQ(request.m_Target, kPath);
  }
  // One POST to the check path per AskOnce, and no other requests.
  EXPECT_EQ(m_Server.Requests().size(), cases.size());
}

TEST_F(ServiceStatusTest, NobodyListeningIsNotRunning) {
  int port = 0;
  {
    // The server is destroyed at once, leaving its port with nothing listening.
    TTestHttpServer gone;
    port = gone.Port();
  }
  EXPECT_FALSE(TServiceStatus::AskOnce(port, 5000));
}

// The status follows the service: answers switch it on and off.
TEST_F(ServiceStatusTest, FollowsTheServiceEverySecond) {
  m_Server.SetResponse(kPath, Answer(200, R"({"online":true})"));
  TServiceStatus status(m_Server.Port());
  std::vector<bool> answers;
  QEventLoop loop;
  // The first true switches the server to 503, so the next poll reads false and ends the loop. The
  // expected answers are therefore {true, false}.
  QObject::connect(&status, &TServiceStatus::Answered, &loop, [&](bool online) {
    answers.push_back(online);
    if (online) {
      m_Server.SetResponse(kPath, Answer(503, ""));
    } else {
      loop.quit();
    }
  });
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);  // a broken test fails, not hangs
  // Start posts at once, so the first answer needs no timer tick.
  status.Start();
  loop.exec();
  ASSERT_EQ(answers, (std::vector<bool>{true, false}));
  EXPECT_FALSE(status.Online());
}

}  // namespace
