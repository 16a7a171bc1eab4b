/*
 * Checks that a state written by ComputerStateToJson comes back equal after serializing and
 * parsing, and that malformed input only drops members and never fails.
 */
#include "webapp/ComputerState.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ComputerStateTest, WhatOneComputerWritesAnotherReadsBack) {
  TComputerState state;
  state.m_Pending = TComingAction{TSwitchActionType::actionShutdown,
                                  EncodeDateTime(2026, 12, 13, 10, 10, 0, 0), "", -1};
  state.m_Next = TComingAction{TSwitchActionType::actionSleep,
                               EncodeDateTime(2026, 12, 14, 22, 0, 0, 0), "Night", -1};
  const TJSONObjectPtr json = ComputerStateToJson(state);
  // A pending action without a switch name carries no switch member; the round trip still compares
  // equal because the name comes back empty and the id, never sent, stays -1.
  EXPECT_FALSE(json->GetValue("pending")->HasValue("switch")) << json->Serialize();
  EXPECT_EQ(ComputerStateFromJson(TJSONObject::Parse(json->Serialize()).get()), state);
  // An empty state writes an object with no members.
  EXPECT_EQ(ComputerStateToJson(TComputerState())->Serialize(), "{}");
}

TEST(ComputerStateTest, AnythingMalformedIsLeftOutNeverAnError) {
  const std::string name(100, 'n');
  const struct {
    const char* name;
    std::string json;
    bool pending;
  } cases[] = {
      {"well formed", R"({"pending":{"action":"reboot","due":1800000000000}})", true},
      {"unknown action", R"({"pending":{"action":"dance","due":1800000000000}})", false},
      {"no action", R"({"pending":{"due":1800000000000}})", false},
      {"due as text", R"({"pending":{"action":"reboot","due":"soon"}})", false},
      {"due before 1970", R"({"pending":{"action":"reboot","due":-5}})", false},
      {"due far away", R"({"pending":{"action":"reboot","due":9000000000000000}})", false},
      {"switch not text", R"({"pending":{"action":"reboot","due":1800000000000,"switch":1}})",
       false},
      {"not an object", R"({"pending":[1]})", false},
      {"a long name",
       R"({"pending":{"action":"reboot","due":1800000000000,"switch":")" + name + R"("}})", true},
  };
  // Every case has only a pending member, so next must stay empty; pending is expected only when
  // the member is fully well formed.
  for (const auto& c : cases) {
    const TComputerState state = ComputerStateFromJson(TJSONObject::Parse(c.json).get());
    EXPECT_EQ(state.m_Pending.has_value(), c.pending) << c.name;
    EXPECT_FALSE(state.m_Next.has_value()) << c.name;
    if (state.m_Pending) {
      // The long name has 100 characters and must come back cut to at most 64.
      EXPECT_LE(state.m_Pending->m_Switch.size(), 64u) << c.name;
    }
  }
  // Both null and a top-level array give the default state.
  EXPECT_EQ(ComputerStateFromJson(nullptr), TComputerState());
  EXPECT_EQ(ComputerStateFromJson(TJSONObject::Parse("[]").get()), TComputerState());
}

}  // namespace
