// The process-wide actor system, with a desktop service on it as the service
// has. The first test ends by shutting the actor system down, so it is the
// only one in this program that uses it in-process; the death test runs in a
// fresh process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/ActorTestSupport.h"
#include "desktop/Actors.h"
#include "desktop/DesktopService.h"
#include "foundation/concurrent/ExecutorService.h"
#include "foundation/runtime/NoDestructor.h"

using ::testing::Contains;
using ::testing::ElementsAre;

namespace {

TEST(ProcessWide, DesktopServiceRunsOnTheActorsUntilShutdown) {
  TActorSystem& actors = TActors::Instance();
  EXPECT_EQ(&TActors::Instance(), &actors);
  TDesktopService service(actors);
  EXPECT_TRUE(TExecutorService::Exists("Actors"));
  EXPECT_TRUE(actors.ActorRegistered("helper.started"));
  EXPECT_TRUE(actors.ActorRegistered("helper.idle"));

  auto report = TJSONObject::CreateObject();
  report->SetValueString("uid", "process-wide");
  report->SetValueDateTime("t", TClock::System().Now());
  actors.Send("helper.started", std::move(report));
  EXPECT_TRUE(WaitUntil([&] {
    const auto users = service.UsersLoggedIn();
    return std::find(users.begin(), users.end(), "process-wide") != users.end();
  }));

  TReceived received;
  TReceived hooked;
  actors.RegisterActor("test.echo", [&received](const std::string& payload, TActorContext&) {
    received.Add(payload);
  });
  actors.AddOnUnknownRecipientHandler(
      [&hooked](TActorMessagePtr message) { hooked.Add(message->GetRecipient()); });
  actors.Send("test.echo", "text");
  actors.Send(TActorMessage::Create("test.echo", "injected", 10000, 1));
  actors.Send("test.ghost", TJSONObject::CreateNull());
  ASSERT_TRUE(received.WaitForCount(2));
  EXPECT_THAT(received.Items(), ElementsAre("text", "injected"));
  ASSERT_TRUE(hooked.WaitForCount(1));
  EXPECT_THAT(hooked.Items(), ElementsAre("test.ghost"));

  // While the desktop service still exists: its handlers use it.
  actors.Shutdown();
  EXPECT_FALSE(TExecutorService::Exists("Actors"));
  actors.Send("test.echo", "after shutdown");
  EXPECT_THROW(actors.RegisterActor("test.late", [](const std::string&, TActorContext&) {}),
               EInvalidOperation);
  EXPECT_THAT(received.Items(), ElementsAre("text", "injected"));
}

// Leaving without Shutdown, with actors running and messages in flight, ends
// the process normally: nothing is destroyed under the threads, and the leak
// checker of the sanitizer build finds nothing unreachable.
TEST(ProcessWideDeathTest, ExitWithoutShutdownIsClean) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static TNoDestructor<TReceived> received;
        TActorSystem& actors = TActors::Instance();
        static TNoDestructor<TDesktopService> desktop(actors);
        actors.RegisterActor("exit.echo", [](const std::string& payload, TActorContext&) {
          received->Add(payload);
        });
        actors.Send("exit.echo", "first");
        if (!received->WaitForCount(1)) {
          std::exit(3);
        }
        for (int i = 0; i < 100; ++i) {
          actors.Send("exit.echo", std::to_string(i));
          actors.Send("helper.idle", "{}");
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
