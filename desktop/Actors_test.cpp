/*
 * Tests TActorSystem through a fixture that builds a private system on a freshly named executor
 * and captures the "actors" log. Handlers run on actor threads, so each test records what arrives
 * in TReceived objects and waits with WaitForCount or WaitUntil before asserting. The tests cover
 * ordering per sender, parallel actors, exceptions in handlers and in the unknown-recipient hook,
 * registration and unregistration, JSON sends, and shutdown. Log checks compare whole captured
 * lines, level prefix included.
 */
#include "desktop/Actors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>

#include "desktop/ActorTestSupport.h"
#include "foundation/concurrent/ExecutorService.h"
#include "foundation/logging/Logger.h"
#include "tests/support/CapturingLogHandler.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// A private actor system per test, with the "actors" logger captured. The
// capture is declared first so it outlives the system's threads.
class ActorSystemTest : public ::testing::Test {
 protected:
  // Registers an actor that records each payload it handles.
  void RegisterRecorder(const TActorId& name, TReceived& received) {
    // The handler captures received by reference and runs on the actor's thread, so every read
    // goes through TReceived's waits.
    m_Actors.RegisterActor(
        name, [&received](const std::string& payload, TActorContext&) { received.Add(payload); });
  }
  // Installs a hook that records recipient + "|" + payload.
  void InstallRecordingHook(TReceived& received) {
    // Each call replaces the previous hook, so a fixture test installs at most one recording hook
    // that matters.
    m_Actors.AddOnUnknownRecipientHandler([&received](TActorMessagePtr message) {
      received.Add(message->GetRecipient() + "|" + message->GetMessage());
    });
  }
  // Matches whole lines, so expected text carries the exact level padding, for example "WARN  "
  // with two spaces.
  bool LogHas(const std::string& line) const { return CountOf(m_Log.Handler().Lines(), line) > 0; }
  // Polls because the dispatcher and actor threads write their log lines after Send has already
  // returned.
  bool WaitForLogLine(const std::string& line) const {
    return WaitUntil([&] { return LogHas(line); });
  }
  // Used where the tail of a line, such as exception detail, is not fixed by the test.
  bool WaitForLogLineStarting(const std::string& prefix) const {
    return WaitUntil([&] {
      const auto lines = m_Log.Handler().Lines();
      // rfind with start position 0 can only match at the beginning, so this is a starts-with
      // test.
      return std::any_of(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    });
  }

  TScopedCapture m_Log{*TLogger::GetLogger("actors", true)};
  // A new name per test because the system's constructor raises when the executor name is taken.
  const std::string m_ExecutorName = TestExecutorName();
  // Declared after m_ExecutorName, which it reads during construction; swapping the two
  // declarations would hand it an unbuilt string.
  TActorSystem m_Actors{m_ExecutorName};
};

TEST_F(ActorSystemTest, MessagesToOneActorArriveInSendOrder) {
  TReceived received;
  RegisterRecorder("ordered", received);
  std::vector<std::string> sent;
  // 300 sends from one thread; comparing the full vector below proves both that nothing is lost
  // and that the order is kept.
  for (int i = 0; i < 300; ++i) {
    sent.push_back(std::to_string(i));
    m_Actors.Send("ordered", sent.back());
  }
  // Delivery is asynchronous, so the count is awaited before the items are compared.
  ASSERT_TRUE(received.WaitForCount(sent.size()));
  EXPECT_EQ(received.Items(), sent);
}

// Texts "<sender>:<n>" from each sender, in the order the actor saw them.
std::vector<std::vector<int>> SplitBySender(const std::vector<std::string>& items, int senders) {
  // One list per sender index; senders are numbered 0 to senders-1.
  std::vector<std::vector<int>> bySender(senders);
  for (const std::string& item : items) {
    // For "2:15" the colon is at 1, giving sender 2 and number 15.
    const auto colon = item.find(':');
    bySender[std::stoi(item.substr(0, colon))].push_back(std::stoi(item.substr(colon + 1)));
  }
  return bySender;
}

TEST_F(ActorSystemTest, ConcurrentSendersLoseNothingAndKeepTheirOwnOrder) {
  constexpr int Senders = 4;
  constexpr int PerSender = 200;
  TReceived received;
  RegisterRecorder("shared", received);
  std::vector<std::thread> threads;
  for (int sender = 0; sender < Senders; ++sender) {
    // Senders interleave freely; only each sender's own sequence has to stay ordered.
    threads.emplace_back([this, sender] {
      for (int i = 0; i < PerSender; ++i) {
        m_Actors.Send("shared", std::to_string(sender) + ":" + std::to_string(i));
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  ASSERT_TRUE(received.WaitForCount(Senders * PerSender));
  std::vector<int> expected(PerSender);
  // expected becomes 0, 1, ..., PerSender-1, the sequence every sender produced.
  std::iota(expected.begin(), expected.end(), 0);
  for (const auto& numbers : SplitBySender(received.Items(), Senders)) {
    EXPECT_EQ(numbers, expected);
  }
}

TEST_F(ActorSystemTest, SendersRacingShutdownAreSafe) {
  constexpr int Senders = 3;
  TReceived received;
  RegisterRecorder("shared", received);
  std::atomic<bool> sending{true};
  std::vector<std::thread> threads;
  for (int sender = 0; sender < Senders; ++sender) {
    // Senders keep sending until told to stop, so some sends overlap Shutdown and some follow it.
    threads.emplace_back([this, sender, &sending] {
      for (int i = 0; sending; ++i) {
        m_Actors.Send("shared", std::to_string(sender) + ":" + std::to_string(i));
      }
    });
  }
  // At least 100 handled messages show the actor was running before Shutdown starts.
  ASSERT_TRUE(received.WaitForCount(100));
  m_Actors.Shutdown();
  // Sampled right after Shutdown returns; senders are stopped only afterwards so sends race the
  // shutdown.
  const size_t handled = received.Items().size();
  sending = false;
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(received.Items().size(), handled);  // nothing is handled after Shutdown
  for (const auto& numbers : SplitBySender(received.Items(), Senders)) {
    for (size_t i = 0; i < numbers.size(); ++i) {
      // Each sender's numbers must run 0, 1, 2, ... with no gap, so any loss is only at the tail
      // after shutdown.
      ASSERT_EQ(numbers[i], static_cast<int>(i));  // a gap-free prefix of what was sent
    }
  }
}

TEST_F(ActorSystemTest, HandlerRunsOnTheActorsThreadWithTheMessageInItsContext) {
  TReceived received;
  std::thread::id handlerThread;
  m_Actors.RegisterActor("probe", [&](const std::string& payload, TActorContext& context) {
    // Written on the actor thread and read by the test only after WaitForCount has seen both
    // messages.
    handlerThread = std::this_thread::get_id();
    const TActorMessage& message = context.GetMessage();
    received.Add(payload + "|" + message.GetRecipient() + "|" +
                 std::to_string(message.GetTimeToLive()) + "|" + std::to_string(message.GetHops()));
  });
  // A local send carries the defaults seen in the expectation: time to live 10000 and 0 hops.
  m_Actors.Send("probe", "local");
  // A message injected whole keeps its own time to live (77) and hop count (2).
  m_Actors.Send(TActorMessage::Create("probe", "remote", 77, 2));
  ASSERT_TRUE(received.WaitForCount(2));
  EXPECT_THAT(received.Items(), ElementsAre("local|probe|10000|0", "remote|probe|77|2"));
  EXPECT_NE(handlerThread, std::this_thread::get_id());
}

TEST_F(ActorSystemTest, DifferentActorsRunInParallel) {
  // "slow" can only finish once "fast" has run while "slow" is still busy.
  TReceived fastDone;
  TReceived slowDone;
  m_Actors.RegisterActor("slow", [&](const std::string&, TActorContext&) {
    slowDone.Add(fastDone.WaitForCount(1) ? "saw fast" : "fast never ran");
  });
  RegisterRecorder("fast", fastDone);
  // slow is sent first so it is already blocked when fast's message is dispatched.
  m_Actors.Send("slow", "go");
  m_Actors.Send("fast", "go");
  ASSERT_TRUE(slowDone.WaitForCount(1));
  EXPECT_THAT(slowDone.Items(), ElementsAre("saw fast"));
}

TEST_F(ActorSystemTest, AHandlerThatRaisesDoesNotLoseTheFollowingMessages) {
  TReceived received;
  m_Actors.RegisterActor("fragile", [&](const std::string& payload, TActorContext& context) {
    if (payload == "bad json") {
      context.AsJson().GetValueString("uid");  // JSONException: the payload is a JSON null
    } else if (payload == "bad other") {
      // Not derived from std::exception, so the log falls back to "unknown exception".
      throw 42;
    }
    received.Add(payload);
  });
  for (const char* payload : {"1", "bad json", "2", "bad other", "3"}) {
    m_Actors.Send("fragile", payload);
  }
  // Only three of five payloads complete; the two raising ones must not stop the later messages.
  ASSERT_TRUE(received.WaitForCount(3));
  EXPECT_THAT(received.Items(), ElementsAre("1", "2", "3"));
  // Prefix match because the JSON exception text continues with detail the test does not fix.
  EXPECT_TRUE(WaitForLogLineStarting(
      "ERROR Unexpected exception in actor handler 'fragile': JSONException - Invalid object "
      "property access"));
  EXPECT_TRUE(
      WaitForLogLine("ERROR Unexpected exception in actor handler 'fragile': unknown "
                     "exception"));
}

TEST_F(ActorSystemTest, UnknownRecipientWithoutHookIsDiscardedWithAWarning) {
  m_Actors.Send("nobody", "hello");
  // Without a hook the dispatcher logs a warning instead of delivering anywhere.
  EXPECT_TRUE(WaitForLogLine("WARN  Discarded message for unknown actor 'nobody'"));
}

TEST_F(ActorSystemTest, UnknownRecipientGoesToTheHookWithItsValues) {
  TReceived hooked;
  m_Actors.AddOnUnknownRecipientHandler([&](TActorMessagePtr message) {
    hooked.Add(message->GetRecipient() + "|" + message->GetMessage() + "|" +
               std::to_string(message->GetTimeToLive()) + "|" + std::to_string(message->GetHops()));
  });
  m_Actors.Send("ghost", "boo");
  m_Actors.Send(TActorMessage::Create("ghost", "relayed", 5, 1));
  ASSERT_TRUE(hooked.WaitForCount(2));
  // The hook receives the message with its values intact, both for local sends and for injected
  // ones.
  EXPECT_THAT(hooked.Items(), ElementsAre("ghost|boo|10000|0", "ghost|relayed|5|1"));
  // When a hook exists, the discard warning is not written.
  EXPECT_FALSE(LogHas("WARN  Discarded message for unknown actor 'ghost'"));
}

TEST_F(ActorSystemTest, ANewHookReplacesThePreviousOne) {
  TReceived first;
  TReceived second;
  InstallRecordingHook(first);
  InstallRecordingHook(second);
  m_Actors.Send("ghost", "x");
  // Waiting on the second hook proves dispatch happened; the first then must have stayed empty.
  ASSERT_TRUE(second.WaitForCount(1));
  EXPECT_THAT(first.Items(), IsEmpty());
}

TEST_F(ActorSystemTest, AHookThatRaisesIsLoggedAndDispatchGoesOn) {
  TReceived received;
  m_Actors.AddOnUnknownRecipientHandler(
      [](TActorMessagePtr) { throw EInvalidOperation("proxy down"); });
  RegisterRecorder("known", received);
  m_Actors.Send("ghost", "x");
  // Sent after the message that makes the hook raise; its arrival shows the dispatcher kept going.
  m_Actors.Send("known", "after");
  ASSERT_TRUE(received.WaitForCount(1));
  EXPECT_TRUE(WaitForLogLine(
      "ERROR Unexpected exception in unknown recipient handler for 'ghost': EInvalidOperation - "
      "proxy down"));
}

TEST_F(ActorSystemTest, MessagesSentBeforeRegistrationGoToTheHookThenToTheActor) {
  TReceived hooked;
  TReceived received;
  InstallRecordingHook(hooked);
  m_Actors.Send("late", "early");
  // Waiting here guarantees "early" was dispatched while the name was still unknown.
  ASSERT_TRUE(hooked.WaitForCount(1));
  RegisterRecorder("late", received);
  m_Actors.Send("late", "on time");
  ASSERT_TRUE(received.WaitForCount(1));
  EXPECT_THAT(received.Items(), ElementsAre("on time"));
  // The early message is not held back and redelivered once the actor exists.
  EXPECT_THAT(hooked.Items(), ElementsAre("late|early"));
}

TEST_F(ActorSystemTest, MessagesSentBeforeRegistrationWithoutHookAreDiscarded) {
  TReceived received;
  m_Actors.Send("late", "early");
  // The early message is only discarded, so the later registration still works normally.
  ASSERT_TRUE(WaitForLogLine("WARN  Discarded message for unknown actor 'late'"));
  RegisterRecorder("late", received);
  m_Actors.Send("late", "on time");
  ASSERT_TRUE(received.WaitForCount(1));
  EXPECT_THAT(received.Items(), ElementsAre("on time"));
}

TEST_F(ActorSystemTest, SendJsonSendsTheCompactText) {
  TReceived received;
  TReceived hooked;
  RegisterRecorder("json", received);
  InstallRecordingHook(hooked);
  auto object = TJSONObject::CreateObject();
  object->SetValueString("uid", "ana");
  object->SetValueNumber("idle", 1500);
  // The object is moved in; the system owns and frees it.
  m_Actors.Send("json", std::move(object));
  // A JSON string value is sent as its quoted text, as the hook's record below shows.
  m_Actors.Send("ghost", TJSONObject::Create("unknown too"));
  // A null pointer is sent as the text "null".
  m_Actors.Send("json", TJSONObjectPtr());
  ASSERT_TRUE(received.WaitForCount(2));
  // Compact text with keys in insertion order and no spaces.
  EXPECT_THAT(received.Items(), ElementsAre("{\"uid\":\"ana\",\"idle\":1500}", "null"));
  ASSERT_TRUE(hooked.WaitForCount(1));
  EXPECT_THAT(hooked.Items(), ElementsAre("ghost|\"unknown too\""));
}

TEST_F(ActorSystemTest, SendJsonToAnUnknownRecipientWithoutHookIsDiscarded) {
  // The object is freed with the message; the sanitizer build checks that.
  m_Actors.Send("ghost", TJSONObject::CreateArray());
  EXPECT_TRUE(WaitForLogLine("WARN  Discarded message for unknown actor 'ghost'"));
}

TEST_F(ActorSystemTest, RegisteringANameTwiceRaisesAndTheFirstStays) {
  TReceived first;
  TReceived second;
  RegisterRecorder("dup", first);
  try {
    RegisterRecorder("dup", second);
    // Reached only when the second registration did not raise.
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Actor already registered: [dup]");
  }
  // Goes to the first handler, which kept the name.
  m_Actors.Send("dup", "x");
  ASSERT_TRUE(first.WaitForCount(1));
  EXPECT_THAT(second.Items(), IsEmpty());
}

// An unregistered name is unknown again: its messages go to the hook, and
// it can be registered anew.
TEST_F(ActorSystemTest, UnregisteringFreesTheName) {
  TReceived first;
  TReceived second;
  TReceived hooked;
  RegisterRecorder("svc.test", first);
  m_Actors.Send("svc.test", "one");
  ASSERT_TRUE(first.WaitForCount(1));
  // True once, then false for the same name and for a name never used.
  EXPECT_TRUE(m_Actors.UnregisterActor("svc.test"));
  EXPECT_FALSE(m_Actors.ActorRegistered("svc.test"));
  EXPECT_FALSE(m_Actors.UnregisterActor("svc.test")) << "gone already";
  EXPECT_FALSE(m_Actors.UnregisterActor("never.registered"));
  InstallRecordingHook(hooked);
  // With the name freed, its messages go to the hook like any unknown recipient.
  m_Actors.Send("svc.test", "unknown");
  ASSERT_TRUE(hooked.WaitForCount(1));
  RegisterRecorder("svc.test", second);
  m_Actors.Send("svc.test", "two");
  ASSERT_TRUE(second.WaitForCount(1));
  EXPECT_THAT(first.Items(), ElementsAre("one"));
  EXPECT_THAT(hooked.Items(), ElementsAre("svc.test|unknown"));
  EXPECT_THAT(second.Items(), ElementsAre("two"));
}

TEST_F(ActorSystemTest, UnregisteringWaitsForTheRunningHandlerAndDropsQueuedMessages) {
  TReceived entered;
  TReceived release;
  TReceived finished;
  m_Actors.RegisterActor("busy", [&](const std::string& payload, TActorContext&) {
    entered.Add(payload);
    release.WaitForCount(1);
    finished.Add(payload);
  });
  m_Actors.Send("busy", "first");
  ASSERT_TRUE(entered.WaitForCount(1));
  // Sits in the mailbox while the first handler is blocked on release.
  m_Actors.Send("busy", "queued");

  std::atomic<bool> finishedWhenUnregisterReturned{false};
  // On its own thread because UnregisterActor waits for the running handler, which is blocked
  // until the test releases it.
  std::thread remover([&] {
    m_Actors.UnregisterActor("busy");
    finishedWhenUnregisterReturned = !finished.Items().empty();
  });
  // The name is already unknown while the handler still runs, so removal from the registry comes
  // before the wait.
  EXPECT_TRUE(WaitUntil([&] { return !m_Actors.ActorRegistered("busy"); }));
  release.Add("go");
  remover.join();

  // Unregister returned only after the blocked handler had finished.
  EXPECT_TRUE(finishedWhenUnregisterReturned);
  TReceived other;
  // A round trip through another actor gives any stray delivery of "queued" time to happen before
  // entered is checked.
  RegisterRecorder("other", other);
  m_Actors.Send("other", "after");
  ASSERT_TRUE(other.WaitForCount(1));
  EXPECT_THAT(entered.Items(), ElementsAre("first")) << "the queued message is dropped";
}

TEST_F(ActorSystemTest, NamesAreCaseSensitive) {
  TReceived received;
  TReceived hooked;
  RegisterRecorder("helper.idle", received);
  InstallRecordingHook(hooked);
  EXPECT_TRUE(m_Actors.ActorRegistered("helper.idle"));
  // Lookup is exact: no case folding and no prefix match.
  EXPECT_FALSE(m_Actors.ActorRegistered("Helper.Idle"));
  EXPECT_FALSE(m_Actors.ActorRegistered("helper"));
  m_Actors.Send("Helper.Idle", "x");
  ASSERT_TRUE(hooked.WaitForCount(1));
  EXPECT_THAT(received.Items(), IsEmpty());
}

TEST_F(ActorSystemTest, ShutdownWaitsForTheRunningHandlerAndDropsQueuedMessages) {
  TReceived entered;
  TReceived release;
  TReceived finished;
  m_Actors.RegisterActor("busy", [&](const std::string& payload, TActorContext&) {
    entered.Add(payload);
    release.WaitForCount(1);
    finished.Add(payload);
  });
  m_Actors.Send("busy", "first");
  ASSERT_TRUE(entered.WaitForCount(1));
  m_Actors.Send("busy", "queued");

  // Captures the executor's log to see when Shutdown has begun stopping tasks.
  TScopedCapture exec(*TLogger::GetLogger("exec", true));
  std::atomic<bool> finishedWhenShutdownReturned{false};
  std::thread stopper([&] {
    m_Actors.Shutdown();
    finishedWhenShutdownReturned = !finished.Items().empty();
  });
  // The executor is being stopped, so the actors have been told to stop.
  EXPECT_TRUE(WaitUntil(
      [&] { return exec.Contains("Terminating Executor Service [" + m_ExecutorName + "]"); }));
  release.Add("go");
  stopper.join();

  // Shutdown returned only after the running handler completed.
  EXPECT_TRUE(finishedWhenShutdownReturned);
  EXPECT_THAT(entered.Items(), ElementsAre("first"));
}

TEST_F(ActorSystemTest, AfterShutdownSendsAreDroppedAndRegistrationRaises) {
  TReceived received;
  RegisterRecorder("echo", received);
  m_Actors.Shutdown();
  // The second call does nothing and does not raise.
  m_Actors.Shutdown();  // a second call does nothing
  m_Actors.Send("echo", "too late");
  // JSON sends after shutdown are dropped as well.
  m_Actors.Send("echo", TJSONObject::CreateObject());
  try {
    RegisterRecorder("other", received);
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Actor system is shut down");
  }
  EXPECT_FALSE(m_Actors.ActorRegistered("other"));
  // Dropped sends are logged at debug level with the recipient.
  EXPECT_TRUE(LogHas("DEBUG Actor system shut down, dropped message for 'echo'"));
  EXPECT_THAT(received.Items(), IsEmpty());
}

TEST(ActorSystemTasks, RunAsNamedTasksOfTheirOwnExecutor) {
  TScopedCapture exec(*TLogger::GetLogger("exec", true));
  const std::string name = TestExecutorName();
  {
    TActorSystem actors(name);
    // The system's executor is registered under the given name while the system lives.
    EXPECT_TRUE(TExecutorService::Exists(name));
    // A second system on the same name raises because the executor name is taken.
    EXPECT_THROW(TActorSystem{name}, EInvalidOperation);
    actors.RegisterActor("echo", [](const std::string&, TActorContext&) {});
    // The dispatcher and each actor run as executor tasks named "ActorsQueueProcess" and "Actor-"
    // plus the actor name.
    EXPECT_TRUE(WaitUntil([&] {
      return exec.Contains("Launching task 'ActorsQueueProcess'") &&
             exec.Contains("Launching task 'Actor-echo'");
    }));
    actors.Shutdown();
    // Shutdown removes the executor, freeing its name.
    EXPECT_FALSE(TExecutorService::Exists(name));
  }
  EXPECT_TRUE(exec.Contains("Executor Service terminated: [" + name + "]"));
}

}  // namespace
