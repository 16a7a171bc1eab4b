#include "peers/Version.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionTest, IdIsTimestampAndRandomInUpperCaseHex) {
  EXPECT_EQ(TVersion(1, 255).Id(), "00000001-000000FF");
  EXPECT_EQ(TVersion(0xABCDEF01u, 0x0A0B0C0Du).Id(), "ABCDEF01-0A0B0C0D");
  EXPECT_EQ(TVersion().Id(), "");
  EXPECT_TRUE(TVersion().IsEmpty());
}

TEST(VersionTest, FromDateTimeCountsSecondsSince1970) {
  // 2001-09-09 01:46:40 UTC is 1,000,000,000 seconds after 1970.
  const TDateTime when = EncodeDateTime(2001, 9, 9, 1, 46, 40, 0);
  EXPECT_EQ(TVersion::FromDateTime(7, when).Timestamp(), 1'000'000'000u);
}

TEST(VersionTest, OrderIsBySecondThenByRandomPart) {
  struct Case {
    const char* name;
    TVersion a;
    TVersion b;
    bool aHigher;
  };
  const Case cases[] = {
      {"later second wins over a larger random", TVersion(101, 0), TVersion(100, 0xFFFFFFFF), true},
      {"earlier second loses", TVersion(100, 0xFFFFFFFF), TVersion(101, 0), false},
      {"same second, larger random wins", TVersion(100, 0x10), TVersion(100, 0x0F), true},
      {"same second, smaller random loses", TVersion(100, 0x0F), TVersion(100, 0x10), false},
      {"equal is not higher", TVersion(100, 5), TVersion(100, 5), false},
      {"any version is higher than empty", TVersion(0, 1), TVersion(), true},
      {"empty is not higher than a version", TVersion(), TVersion(0, 1), false},
      {"empty is not higher than empty", TVersion(), TVersion(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.IsHigherThan(&c.b), c.aHigher) << c.name;
  }
  EXPECT_TRUE(TVersion().IsHigherThan(nullptr)) << "empty is higher than none";
}

TEST(VersionTest, ParseReadsHexInAnyCaseAndRejectsMalformedIds) {
  EXPECT_EQ(TVersion::Parse("abcdef01-0a0b0c0d").Id(), "ABCDEF01-0A0B0C0D");
  EXPECT_EQ(TVersion::Parse("0000000G-00000001").Timestamp(), 0u) << "not hexadecimal reads as 0";
  EXPECT_TRUE(TVersion::Parse("").IsEmpty());
  for (const char* bad : {"ABCDEF010A0B0C0D", "ABCDEF01+0A0B0C0D", "ABCDEF01-0A0B0C0D0", "x"}) {
    try {
      TVersion::Parse(bad);
      ADD_FAILURE() << bad << " parsed";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid version id: ") + bad);
    }
  }
}

TEST(VersionHistoryTest, AddingKeepsCurrentAndPreviousAndIgnoresKnownIds) {
  TVersionHistory history;
  history.Add(TVersion(1, 1));
  history.Add(TVersion(2, 2));
  history.Add(TVersion(1, 1));
  EXPECT_EQ(history.GetCount(), 2);
  EXPECT_EQ(history.Current()->Id(), TVersion(2, 2).Id());
  EXPECT_EQ(history.Previous()->Id(), TVersion(1, 1).Id());
}

TEST(VersionHistoryTest, TheOldestVersionGoesBeyondTheLimit) {
  TVersionHistory history;
  const TVersion first(1, 0);
  history.Add(first);
  for (uint32_t i = 2; i <= 21; ++i) {
    history.Add(TVersion(i, 0));
  }
  EXPECT_EQ(history.GetCount(), 20);
  EXPECT_FALSE(history.Contains(&first));
  EXPECT_TRUE(history.Contains(std::optional(TVersion(2, 0)).operator->()));
  EXPECT_FALSE(history.Contains(nullptr));

  history.SetMaxSize(1);
  history.Add(TVersion(30, 0));
  EXPECT_EQ(history.GetCount(), 1);
  EXPECT_EQ(history.CurrentId(), TVersion(30, 0).Id());
  EXPECT_FALSE(history.Previous().has_value()) << "the previous version was dropped";
}

TEST(VersionHistoryTest, GeneratedVersionsBecomeCurrent) {
  TVersionHistory history;
  const TVersion made = history.GenerateNewVersion(1000);
  EXPECT_EQ(made.Timestamp(), 1000u);
  EXPECT_EQ(history.CurrentId(), made.Id());
  const TVersion now = history.GenerateNewVersion();
  EXPECT_GT(now.Timestamp(), 1'600'000'000u) << "seconds since 1970 of the present";
}

TEST(VersionHistoryTest, JsonKeepsTheOrderAndRejectsInvalidIds) {
  TVersionHistory history;
  history.Add(TVersion(3, 0));
  history.Add(TVersion(1, 0));
  TVersionHistory loaded;
  loaded.LoadFromJSON(*history.SaveToJSON());
  EXPECT_EQ(loaded.SaveToJSON()->Serialize(), R"(["00000003-00000000","00000001-00000000"])");
  EXPECT_EQ(loaded.CurrentId(), "00000001-00000000") << "the last item is current";

  loaded.LoadFromJSON(*TJSONObject::Parse(R"({"a":1})"));
  EXPECT_EQ(loaded.GetCount(), 2) << "an object changes nothing";
  EXPECT_THROW(loaded.LoadFromJSON(*TJSONObject::Parse(R"(["bad"])")), Exception);

  const TVersionHistory copy(history);
  history.Clear();
  EXPECT_EQ(copy.GetCount(), 2);
  EXPECT_TRUE(history.GetIsEmpty());
  EXPECT_FALSE(history.Current().has_value());
}

}  // namespace
