/*
 * Drives TFailedLoginEvents with a fake clock and checks the event log it fills: the first entry
 * per client, once-a-minute counts, forgetting quiet clients, Flush at the stop, grouping of IPv6
 * addresses and the shared allowance. Entries() renders each entry compactly so whole sequences
 * can be compared at once.
 */
#include "webapp/FailedLoginEvents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/eventlog/EventLog.h"

namespace {

using ::testing::ElementsAre;

const TDateTime kStart = EncodeDateTime(2026, 12, 13, 10, 0, 0, 0);

class FailedLoginEventsTest : public ::testing::Test {
 protected:
  // Each entry as "id p1|p2 @seconds after the start", oldest first.
  std::vector<std::string> Entries() {
    std::vector<std::string> described;
    TEventLog::TWalkGuard guard(m_EventLog);
    for (int i = 0; i < m_EventLog.Count(); ++i) {
      const TEventLogEntry& entry = m_EventLog.Items(i);
      EXPECT_EQ(entry.Severity(), TLogSeverityLevel::slWarning) << entry.MessageId();
      std::string pattern;
      for (int p = 1; p <= entry.ParamsCount(); ++p) {
        // Builds "{1}|{2}..." so that FormatText yields the raw parameters joined by bars.
        pattern += (p > 1 ? "|{" : "{") + std::to_string(p) + "}";
      }
      // Timestamps are in days; multiplying by 86,400 gives whole seconds after kStart.
      const auto seconds = std::llround((entry.Timestamp() - kStart) * 86'400);
      described.push_back(entry.MessageId() + " " + entry.FormatText(pattern) + " @" +
                          std::to_string(seconds));
    }
    return described;
  }

  TFakeClock m_Clock{kStart};
  TEventLog m_EventLog{m_Clock};
  TFailedLoginEvents m_Failures{m_EventLog, m_Clock};
};

TEST_F(FailedLoginEventsTest, AQuietClientsFailureIsAnEntryWithTheAdministratorsNameOnly) {
  m_Failures.Record("192.0.2.1", "admin");
  m_Clock.AdvanceSeconds(61);
  // At 61 s the client's last entry is over a minute old with nothing pending, so the client was
  // forgotten and this failure is a new entry without a name.
  m_Failures.Record("192.0.2.1", "");
  EXPECT_THAT(Entries(), ElementsAre("log-event.login.failed.user 192.0.2.1|admin @0",
                                     "log-event.login.failed 192.0.2.1 @61"));
}

// However many come, a client gets one entry a minute, and the counts add up
// to every failure.
TEST_F(FailedLoginEventsTest, AFloodFromOneClientIsAnEntryAMinuteWithTheCount) {
  m_Failures.Record("192.0.2.1", "admin");
  for (int i = 0; i < 9; ++i) {
    m_Clock.AdvanceSeconds(5);
    m_Failures.Record("192.0.2.1", "admin");
  }
  EXPECT_EQ(m_EventLog.Count(), 1);
  // Now 61 s: the nine counted failures are written, stamped 45 s, and this failure starts the
  // next count, which reaches six by 86 s.
  m_Clock.AdvanceSeconds(16);  // a minute after the first entry
  m_Failures.Record("192.0.2.1", "admin");
  for (int i = 0; i < 5; ++i) {
    m_Clock.AdvanceSeconds(5);
    m_Failures.Record("192.0.2.1", "admin");
  }
  EXPECT_EQ(m_EventLog.Count(), 2);
  m_Failures.Flush();
  EXPECT_THAT(Entries(), ElementsAre("log-event.login.failed.user 192.0.2.1|admin @0",
                                     "log-event.login.failed.more 192.0.2.1|9 @45",
                                     "log-event.login.failed.more 192.0.2.1|6 @86"));
}

TEST_F(FailedLoginEventsTest, CountsAreWrittenWhenTheirMinuteIsOverOrAtTheStop) {
  m_Failures.Record("192.0.2.1", "");
  m_Clock.AdvanceSeconds(10);
  m_Failures.Record("192.0.2.1", "");
  m_Failures.WriteDue();
  EXPECT_EQ(m_EventLog.Count(), 1) << "its minute is not over";
  m_Clock.AdvanceSeconds(51);
  m_Failures.WriteDue();
  EXPECT_EQ(m_EventLog.Count(), 2);
  // The client has nothing pending, so Flush only erases it.
  m_Failures.Flush();
  EXPECT_EQ(m_EventLog.Count(), 2) << "nothing left to write";

  m_Clock.AdvanceSeconds(120);
  m_Failures.Record("198.51.100.7", "");
  m_Clock.AdvanceSeconds(1);
  m_Failures.Record("198.51.100.7", "");
  // Flush writes the one pending failure at once, though its minute is not over.
  m_Failures.Flush();
  EXPECT_THAT(Entries(), ElementsAre("log-event.login.failed 192.0.2.1 @0",
                                     "log-event.login.failed.more 192.0.2.1|1 @10",
                                     "log-event.login.failed 198.51.100.7 @181",
                                     "log-event.login.failed.more 198.51.100.7|1 @182"));
}

// A host picks the last 64 bits of its IPv6 address freely.
TEST_F(FailedLoginEventsTest, OneIPv6NetworkIsOneClient) {
  // The first two share their first 64 bits and form one client, named by the address seen first;
  // the third is another network.
  for (const char* address : {"2001:db8:0:1::5", "2001:db8:0:1:ffff::6", "2001:db8:0:2::5"}) {
    m_Failures.Record(address, "");
    m_Clock.AdvanceSeconds(1);
  }
  m_Failures.Flush();
  EXPECT_THAT(Entries(), ElementsAre("log-event.login.failed 2001:db8:0:1::5 @0",
                                     "log-event.login.failed.more 2001:db8:0:1::5|1 @1",
                                     "log-event.login.failed 2001:db8:0:2::5 @2"));
}

// Many addresses at once: a bounded number of entries for all of them
// together, and still every failure counted.
TEST_F(FailedLoginEventsTest, ManyClientsShareOneAllowanceOfEntries) {
  constexpr int kClients = 3 * TFailedLoginEvents::kMaxEntriesPerMinute;
  for (int round = 0; round < 2; ++round) {
    for (int client = 0; client < kClients; ++client) {
      m_Failures.Record("10.0.0." + std::to_string(client), "");
    }
    // Round two comes 31 s later, inside the same allowance minute, so nothing new is written and
    // only the first ten clients have entries.
    m_Clock.AdvanceSeconds(31);
  }
  EXPECT_EQ(m_EventLog.Count(), TFailedLoginEvents::kMaxEntriesPerMinute);
  // At 62 s a new minute allows ten entries: one "others" entry for 40 failures and nine counts,
  // with the tenth client's failure moving to the others tally.
  m_Failures.WriteDue();
  EXPECT_LE(m_EventLog.Count(), 2 * TFailedLoginEvents::kMaxEntriesPerMinute);
  m_Failures.Flush();
  int64_t counted = 0;
  TEventLog::TWalkGuard guard(m_EventLog);
  for (int i = 0; i < m_EventLog.Count(); ++i) {
    const TEventLogEntry& entry = m_EventLog.Items(i);
    if (entry.MessageId() == "log-event.login.failed") {
      ++counted;
    } else if (entry.MessageId() == "log-event.login.failed.more") {
      counted += std::stoll(entry.FormatText("{2}"));
    } else {
      ASSERT_EQ(entry.MessageId(), "log-event.login.failed.others");
      counted += std::stoll(entry.FormatText("{1}"));
    }
  }
  // Sixty failures: ten first entries, 40 in the first others entry, nine counts and one in the
  // others entry from Flush.
  EXPECT_EQ(counted, 2 * kClients);
  // Ten first entries, ten written at 62 s and one others entry from Flush make 21.
  EXPECT_LE(m_EventLog.Count(), 2 * TFailedLoginEvents::kMaxEntriesPerMinute + 1);
}

}  // namespace
