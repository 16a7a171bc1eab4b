// The process-wide actor system and desktop service. The first test ends by
// shutting the actor system down, so it is the only one in this program that
// uses them in-process; the death test runs in a fresh process.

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
  TDesktopService& service = TDesktopService::Instance();
  EXPECT_EQ(&TDesktopService::Instance(), &service);
  EXPECT_TRUE(TExecutorService::Exists("Actors"));
  EXPECT_TRUE(TActors::ActorRegistered("helper.started"));
  EXPECT_TRUE(TActors::ActorRegistered("helper.idle"));

  auto report = TJSONObject::CreateObject();
  report->SetValueString("uid", "process-wide");
  report->SetValueDateTime("t", TClock::System().Now());
  TActors::Send("helper.started", std::move(report));
  EXPECT_TRUE(WaitUntil([&] {
    const auto users = service.UsersLoggedIn();
    return std::find(users.begin(), users.end(), "process-wide") != users.end();
  }));

  TReceived received;
  TReceived hooked;
  TActors::RegisterActor("test.echo", [&received](const std::string& payload, TActorContext&) {
    received.Add(payload);
  });
  TActors::AddOnUnknownRecipientHandler(
      [&hooked](TActorMessagePtr message) { hooked.Add(message->GetRecipient()); });
  TActors::Send("test.echo", "text");
  TActors::Send(TActorMessage::Create("test.echo", "injected", 10000, 1));
  TActors::Send("test.ghost", TJSONObject::CreateNull());
  ASSERT_TRUE(received.WaitForCount(2));
  EXPECT_THAT(received.Items(), ElementsAre("text", "injected"));
  ASSERT_TRUE(hooked.WaitForCount(1));
  EXPECT_THAT(hooked.Items(), ElementsAre("test.ghost"));

  TActors::Shutdown();
  EXPECT_FALSE(TExecutorService::Exists("Actors"));
  TActors::Send("test.echo", "after shutdown");
  EXPECT_THROW(TActors::RegisterActor("test.late", [](const std::string&, TActorContext&) {}),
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
        TDesktopService::Instance();
        TActors::RegisterActor("exit.echo", [](const std::string& payload, TActorContext&) {
          received->Add(payload);
        });
        TActors::Send("exit.echo", "first");
        if (!received->WaitForCount(1)) {
          std::exit(3);
        }
        for (int i = 0; i < 100; ++i) {
          TActors::Send("exit.echo", std::to_string(i));
          TActors::Send("helper.idle", "{}");
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
