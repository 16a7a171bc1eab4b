// Actions that answer after they returned (long polls), while their
// connection waits without a thread.

#include "webserver/LaterAnswer.h"

#include <gtest/gtest.h>

#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/runtime/Mutex.h"
#include "tests/support/Eventually.h"
#include "webserver/PageContext.h"
#include "webserver/WebServerTestSupport.h"

namespace {

// The demo server with at most two worker threads and an action
// /test/later.do whose answer the test gives (a text of "size" letters).
class LaterAnswerTest : public ::testing::Test {
 protected:
  LaterAnswerTest()
      : m_Demo({"", [this](TWebServer& server) {
                  server.ListenerLimits().m_MaxThreads = 2;
                  server.RegisterActionEvent(
                      *server.GetAppContext("test"), "later",
                      [this](TWebServer&, TPageContext& context) { Later(context); });
                }}) {}

  // Each call defers the answer for up to one minute with a 204 time-out answer, then records the
  // handle so the test thread can answer it. With the form parameter "now" it answers at once,
  // before the action returns.
  void Later(TPageContext& context) {
    auto later = context.AnswerLater(std::chrono::minutes(1), [](TPageContext& timedOut) {
      timedOut.GetResponse().SetResult(204, "No Content");
    });
    if (context.GetRequest().FormParameterSent("now")) {
      // Answered before the action has returned.
      EXPECT_TRUE(later->Answer([](TPageContext& answer) { Text(answer, 10); }));
    }
    // The handle is recorded even when already answered, so OnlyTheFirstAnswerCounts finds it at
    // index 0 and can try a second answer.
    TMutexLock lock(m_Lock);
    m_Answers.push_back(later);
  }

  // For example, size 3 gives the plain-text body "aaa".
  static void Text(TPageContext& context, size_t size) {
    context.GetResponse().SetContentType("text/plain");
    context.GetResponse().SetContentText(std::string(size, 'a'));
  }

  // The number of actions that have run and handed over their handle. The tests poll it to know
  // that every request has reached the server.
  size_t Waiting() {
    TMutexLock lock(m_Lock);
    return m_Answers.size();
  }

  std::shared_ptr<TLaterAnswer> Answer(size_t index) {
    TMutexLock lock(m_Lock);
    // at throws std::out_of_range for an index not yet recorded.
    return m_Answers.at(index);
  }

  std::future<TTestReply> GetAsync(const std::string& target, const THttpHeaderList& headers = {}) {
    // Each request runs on its own thread so the test can go on while the poll waits. Target and
    // headers are captured by value because the future outlives the call.
    return std::async(std::launch::async,
                      [this, target, headers] { return m_Demo.Client().Get(target, headers); });
  }

  TMutex m_Lock;
  std::vector<std::shared_ptr<TLaterAnswer>> m_Answers NODRIX_GUARDED_BY(m_Lock);
  // Declared last, so the lock and the list exist before the server can run an action, and the
  // server is destroyed before them.
  TDemoServer m_Demo;
};

TEST_F(LaterAnswerTest, WaitingAnswersHoldNoThread) {
  // Twenty waiting polls against two worker threads show that a waiting poll holds no thread.
  constexpr size_t kPolls = 20;
  std::vector<std::future<TTestReply>> polls;
  for (size_t i = 0; i < kPolls; ++i) {
    polls.push_back(GetAsync("/test/later.do?id=" + std::to_string(i)));
  }
  // All polls must be parked before the status request, or it could be served before the workers
  // are busy.
  ASSERT_TRUE(Eventually([&] { return Waiting() == kPolls; }));
  // Two worker threads in all: a poll that held one would leave none here.
  EXPECT_EQ(m_Demo.Client().Get("/demo/status.do").m_Status, 200);
  for (size_t i = 0; i < kPolls; ++i) {
    // Each answer is made from its own request.
    EXPECT_TRUE(Answer(i)->Answer([](TPageContext& context) {
      // Handles are recorded in arrival order, which need not match i, so the length comes from
      // the request's own id: id 0 gives "a" and id 19 gives twenty letters.
      Text(context, std::stoul(context.GetRequest().GetFormParameter("id")) + 1);
    }));
  }
  for (size_t i = 0; i < kPolls; ++i) {
    // Poll i must receive i + 1 letters, whichever handle answered it.
    TTestReply reply = polls[i].get();
    EXPECT_EQ(reply.m_Status, 200);
    EXPECT_EQ(reply.m_Body, std::string(i + 1, 'a'));
  }
}

TEST_F(LaterAnswerTest, TheAnswerPassesTheResponseFilters) {
  // The body is large enough for compression to apply, and inflating it shows the later answer
  // went through the deflate filter like an immediate one.
  auto poll = GetAsync("/test/later.do", {{"Accept-Encoding", "deflate"}});
  ASSERT_TRUE(Eventually([&] { return Waiting() == 1; }));
  Answer(0)->Answer([](TPageContext& context) { Text(context, 5000); });
  TTestReply reply = poll.get();
  EXPECT_EQ(reply.m_Status, 200);
  EXPECT_EQ(reply.Header("Content-Encoding"), "deflate");
  EXPECT_EQ(InflateZlib(reply.m_Body), std::string(5000, 'a'));
}

TEST_F(LaterAnswerTest, OnlyTheFirstAnswerCounts) {
  TTestReply reply = m_Demo.Client().Get("/test/later.do?now=1");
  EXPECT_EQ(reply.m_Status, 200);
  EXPECT_EQ(reply.m_Body, std::string(10, 'a')) << "answered before the action returned";
  ASSERT_EQ(Waiting(), 1u);
  EXPECT_TRUE(Answer(0)->Answered());
  // The second Answer returns false, and the reply already received keeps its 10 letters.
  EXPECT_FALSE(Answer(0)->Answer([](TPageContext& context) { Text(context, 3); }));
  // The server still answers after the refused answer.
  EXPECT_EQ(m_Demo.Client().Get("/demo/status.do").m_Status, 200);
}

// The listener frees the body once the action has returned, so an answer
// given later, on whatever thread, finds none.
TEST_F(LaterAnswerTest, AnAnswerGivenLaterFindsNoBody) {
  auto poll = std::async(std::launch::async, [this] {
    return m_Demo.Client().Post("/test/later.do", "payload", "application/octet-stream");
  });
  ASSERT_TRUE(Eventually([&] { return Waiting() == 1; }));
  EXPECT_TRUE(Answer(0)->Answer([](TPageContext& context) {
    THttpRequest& request = context.GetRequest();
    // Both the parsed body and the raw stream are read, and "[|]" shows that each is empty.
    const std::string streamed(std::istreambuf_iterator<char>(request.GetPostStream()), {});
    context.GetResponse().SetContentType("text/plain");
    context.GetResponse().SetContentText("[" + request.GetPostBody() + "|" + streamed + "]");
  }));
  TTestReply reply = poll.get();
  EXPECT_EQ(reply.m_Status, 200);
  EXPECT_EQ(reply.m_Body, "[|]");
}

TEST_F(LaterAnswerTest, TheTimeOutAnswersAndLaterAnswersCountNoMore) {
  // The 204 is the No Content answer that the demo poll action gives on time-out.
  TTestReply reply = m_Demo.Client().Get("/demo/poll.do?ms=10");
  EXPECT_EQ(reply.m_Status, 204);
  EXPECT_EQ(m_Demo.Application().ReleasePolls(), 0) << "the poll was answered by its time-out";
}

TEST_F(LaterAnswerTest, StopGivesTheTimeOutAnswerToWaitingRequests) {
  auto poll = GetAsync("/test/later.do");
  ASSERT_TRUE(Eventually([&] { return Waiting() == 1; }));
  // Stopping the server with a poll still waiting answers it through onTimeout, so the client gets
  // 204 instead of hanging, and the handle counts as answered.
  m_Demo.Server().Stop();
  EXPECT_EQ(poll.get().m_Status, 204);
  EXPECT_TRUE(Answer(0)->Answered());
}

}  // namespace
