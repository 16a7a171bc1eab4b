/*
 * Tests the switch list's keys, all-or-nothing reads, deep copies and locking. The kSwitchData
 * sample must save back to exactly the text it was read from, which pins SaveToJSON's member order
 * and formats. The helpers build bare switches with only id, name and modified set, and walk the
 * list under a TGuard, as walking by index requires.
 */
#include "switch/ProgrammedSwitchList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/runtime/TextCase.h"
#include "switch/SwitchTestSupport.h"

namespace {

// The "switch-data" example: a weekday shutdown at 19:30, and a second
// switch of every other part of the form.
const char* const kSwitchData =
    R"([{"id":4,"name":"Evening shutdown","action":1,"paused":false,"modified":"\t45293.8125",)"
    R"("activated":"\t45294.8125","version":3,"sync":true,)"
    R"("period":{"period":2,"startDate":"","endDate":"","days":"1,2,3,4,5"},)"
    R"("cond":{"condition":1,"hour":"19:30:00"}},)"
    R"({"id":7,"name":"Idle sleep","action":3,"paused":true,"modified":"\t45300.25",)"
    R"("activated":"\t0","version":0,"sync":false,)"
    R"("period":{"period":3,"startDate":"","endDate":"2024-12-31","days":""},)"
    R"("cond":{"condition":3,"idleTime":30,"idleUser":"ana","idleUserOnly":true}}])";

// Every other field keeps the constructor default, so only the keys vary between tests.
TProgrammedSwitchPtr Switch(int64_t id, const std::string& name, TDateTime modified = 0) {
  auto programmedSwitch = std::make_unique<TProgrammedSwitch>();
  programmedSwitch->SetId(id);
  programmedSwitch->SetName(name);
  programmedSwitch->SetModified(modified);
  return programmedSwitch;
}

// The held guard keeps the count and the items consistent while walking by index.
std::vector<int64_t> Ids(const TProgrammedSwitchList& list) {
  TProgrammedSwitchList::TGuard guard(list);
  std::vector<int64_t> ids;
  for (int i = 0; i < list.GetCount(); ++i) {
    ids.push_back(list.GetItem(i)->GetId());
  }
  return ids;
}

// Parses the text and replaces the list's content, raising on any bad element.
void Load(TProgrammedSwitchList& list, const std::string& text) {
  list.LoadFromJSON(*TJSONObject::Parse(text));
}

TEST(ProgrammedSwitchListTest, SwitchDataLoadsAndSavesBackToTheSameText) {
  TProgrammedSwitchList list;
  Load(list, kSwitchData);
  ASSERT_EQ(list.GetCount(), 2);
  // The name lookup folds case, so "evening SHUTDOWN" finds "Evening shutdown".
  EXPECT_EQ(list.GetByName("evening SHUTDOWN"), list.GetItem(0));
  EXPECT_EQ(list.GetById(7), list.GetItem(1));
  // Byte-for-byte equality checks the round trip of every field and SaveToJSON's member order.
  EXPECT_EQ(list.SaveToJSON()->Serialize(), kSwitchData);
}

// A list from a newer peer: its switch of an unknown condition is stored
// and passed on byte for byte, and a copy of the list (what is sent to the
// peers) keeps it too.
TEST(ProgrammedSwitchListTest, ASwitchOfAnUnknownConditionRoundTrips) {
  std::string data = kSwitchData;
  const std::string idle = R"({"condition":3,"idleTime":30,"idleUser":"ana","idleUserOnly":true})";
  // The second switch's idle condition becomes condition number 9, which the reader does not know.
  // It must come back unchanged, both in the saved text and in a list reloaded from it.
  data.replace(data.find(idle), idle.size(),
               R"({"condition":9,"gpuBelow":30,"loadTime":5,"units":["%"]})");
  TProgrammedSwitchList list;
  Load(list, data);
  ASSERT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetById(7)->GetCondition().GetType(), TSwitchConditionType::condUnknown);
  EXPECT_EQ(list.SaveToJSON()->Serialize(), data);
  TProgrammedSwitchList copy;
  Load(copy, list.SaveToJSON()->Serialize());
  EXPECT_EQ(copy.SaveToJSON()->Serialize(), data);
}

TEST(ProgrammedSwitchListTest, AnUndefinedConditionFailsTheWholeRead) {
  std::string data = kSwitchData;
  // 13 is the length of "condition":3. Its first occurrence is in the second switch, since the
  // first switch has condition 1.
  data.replace(data.find(R"("condition":3)"), 13, R"("condition":-7)");
  TProgrammedSwitchList list;
  list.Add(Switch(1, "Kept"));

  const std::string message = ErrorOf([&] { Load(list, data); });
  // rfind with position 0 matches only at the start, so this checks the message's prefix.
  EXPECT_EQ(message.rfind("Undefined Switch condition: ", 0), 0u) << message;
  EXPECT_EQ(Ids(list), std::vector<int64_t>{1}) << "the list keeps what it had";
  EXPECT_NE(list.GetByName("Kept"), nullptr);
}

TEST(ProgrammedSwitchListTest, DuplicateNamesAreRefusedInAnyCase) {
  const struct {
    const char* Stored;
    const char* Added;
  } cases[] = {
      {"backup", "Backup"},
      {"Backup", "BACKUP"},
      {"Apagado nocturno", "APAGADO NOCTURNO"},
      {"ñandú", "ÑANDÚ"},
      {"Ordenador de Íñigo", "ordenador de íñigo"},
  };
  // Non-ASCII letters such as ñ, Í and Ú must fold too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Added);
    TProgrammedSwitchList list;
    list.Add(Switch(1, c.Stored));
    EXPECT_TRUE(list.HasSwitchWithName(c.Added));
    EXPECT_EQ(ErrorOf([&] { list.Add(Switch(2, c.Added)); }), "Duplicated switch name");
    EXPECT_EQ(Ids(list), std::vector<int64_t>{1});
    EXPECT_EQ(list.GetById(2), nullptr);
    // The refused name does not overwrite the stored one: the lookup returns the original
    // spelling.
    EXPECT_EQ(list.GetByName(c.Added)->GetName(), c.Stored);
  }
}

TEST(ProgrammedSwitchListTest, DuplicatesInAReadFailTheWholeRead) {
  TProgrammedSwitchList list;
  list.Add(Switch(1, "Kept"));
  // Each read clashes between its own two elements, not with "Kept". The whole read is refused,
  // and "Kept" survives both.
  EXPECT_EQ(ErrorOf([&] {
              Load(list, R"([{"id":2,"name":"a","action":1},{"id":3,"name":"A","action":1}])");
            }),
            "Duplicated switch name");
  EXPECT_EQ(ErrorOf([&] {
              Load(list, R"([{"id":2,"name":"a","action":1},{"id":2,"name":"b","action":1}])");
            }),
            "Duplicated switch id: 2");
  EXPECT_EQ(Ids(list), std::vector<int64_t>{1});
}

TEST(ProgrammedSwitchListTest, IdsAreUniqueExceptForNewSwitches) {
  TProgrammedSwitchList list;
  list.Add(Switch(5, "a"));
  EXPECT_EQ(ErrorOf([&] { list.Add(Switch(5, "b")); }), "Duplicated switch id: 5");
  // Two switches with id -1 are both accepted.
  list.Add(Switch(-1, "c"));
  list.Add(Switch(-1, "d"));
  EXPECT_EQ(Ids(list), (std::vector<int64_t>{5, -1, -1}));
  EXPECT_EQ(list.GetById(-1), nullptr) << "new switches are not in the id map";
}

TEST(ProgrammedSwitchListTest, EmptyNamesAreAllowedAndNeverFound) {
  TProgrammedSwitchList list;
  list.Add(Switch(1, ""));
  list.Add(Switch(2, ""));
  EXPECT_EQ(list.GetCount(), 2);
  // Empty names are never in the name map, so the lookup finds neither switch.
  EXPECT_FALSE(list.HasSwitchWithName(""));
  EXPECT_EQ(list.GetByName(""), nullptr);
}

TEST(ProgrammedSwitchListTest, RemoveTakesTheSwitchOutOfListAndMaps) {
  TProgrammedSwitchList list;
  list.Add(Switch(1, "One"));
  list.Add(Switch(2, "Two"));
  list.Add(Switch(-1, "New"));

  list.Remove(1);
  EXPECT_EQ(Ids(list), (std::vector<int64_t>{2, -1}));
  EXPECT_EQ(list.GetById(1), nullptr);
  EXPECT_FALSE(list.HasSwitchWithName("one"));

  list.Remove(99);  // unknown: nothing happens
  TProgrammedSwitch outsider;
  // A switch that was never added is not in the list, so removing it does nothing.
  list.Remove(&outsider);
  EXPECT_EQ(list.GetCount(), 2);

  // A lookup in another case finds "New". It is removed through its pointer, because id -1 cannot
  // be removed by id.
  list.Remove(list.GetByName("new"));
  EXPECT_EQ(Ids(list), std::vector<int64_t>{2});
  EXPECT_FALSE(list.HasSwitchWithName("New"));

  list.Add(Switch(1, "one"));  // both keys are free again
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetById(2), nullptr);
  EXPECT_FALSE(list.HasSwitchWithName("Two"));
  // On an empty list, index 0 is already out of range.
  EXPECT_EQ(ErrorOf<EListError>([&] { list.GetItem(0); }), "List index out of bounds (0)");
}

std::vector<std::string> Names(const TProgrammedSwitchList& list) {
  TProgrammedSwitchList::TGuard guard(list);
  std::vector<std::string> names;
  for (int i = 0; i < list.GetCount(); ++i) {
    names.push_back(list.GetItem(i)->GetName());
  }
  return names;
}

TEST(ProgrammedSwitchListTest, ReplaceKeepsThePlaceAndMovesTheKeys) {
  TProgrammedSwitchList list;
  for (const auto& [id, name] : {std::pair{1, "one"}, {2, "two"}, {3, "three"}}) {
    list.Add(Switch(id, name));
  }
  // Same id, new name: the replacement takes position 0, and the name "one" leaves the name map.
  list.Replace(list.GetById(1), Switch(1, "first"));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"first", "two", "three"}));
  EXPECT_EQ(list.GetById(1), list.GetItem(0));
  EXPECT_EQ(list.GetByName("FIRST"), list.GetItem(0));
  EXPECT_FALSE(list.HasSwitchWithName("one")) << "the old name is free again";
  // Adding another switch named "one" shows that the freed name no longer clashes.
  list.Add(Switch(4, "one"));

  // Its own name in another case and a new id are no clash with itself.
  list.Replace(list.GetById(2), Switch(20, "TWO"));
  // Id 20 sits at position 1, where id 2 was.
  EXPECT_EQ(Ids(list), (std::vector<int64_t>{1, 20, 3, 4}));
  EXPECT_EQ(list.GetById(2), nullptr);
  EXPECT_EQ(list.GetByName("two"), list.GetItem(1));
}

TEST(ProgrammedSwitchListTest, ARefusedReplaceLeavesTheListAsItWas) {
  TProgrammedSwitchList list;
  list.Add(Switch(1, "one"));
  list.Add(Switch(2, "two"));
  const TProgrammedSwitch* two = list.GetById(2);
  // Each refused case is checked against the same unchanged state: the names in order, and both
  // maps still pointing at the original switch two. The "not listed" case passes a fresh switch
  // with the same id and name; it is a different object, so it is not in the list.
  const struct {
    const char* m_Case;
    std::function<void()> m_Replace;
    std::string m_Error;
  } cases[] = {
      {"another's name", [&] { list.Replace(two, Switch(2, "ONE")); }, "Duplicated switch name"},
      {"another's id", [&] { list.Replace(two, Switch(1, "two")); }, "Duplicated switch id: 1"},
      {"not listed", [&] { list.Replace(Switch(2, "two").get(), Switch(2, "new")); },
       "Switch not in the list"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(c.m_Replace), c.m_Error) << c.m_Case;
    EXPECT_EQ(Names(list), (std::vector<std::string>{"one", "two"})) << c.m_Case;
    EXPECT_EQ(list.GetById(2), two) << c.m_Case;
    EXPECT_EQ(list.GetByName("two"), two) << c.m_Case;
  }
}

TEST(ProgrammedSwitchListTest, CloneIsDeepAndInOrder) {
  TProgrammedSwitchList list;
  Load(list, kSwitchData);
  std::unique_ptr<TProgrammedSwitchList> copy = CloneAs(list);
  EXPECT_EQ(copy->SaveToJSON()->Serialize(), kSwitchData);
  // The copy's switches are different objects from the list's.
  EXPECT_NE(copy->GetById(4), list.GetById(4));

  // Pausing and removing in the copy must leave the original list and its saved text as they were.
  copy->GetById(4)->SetPaused(true);
  copy->Remove(7);
  EXPECT_FALSE(list.GetById(4)->IsPaused());
  EXPECT_EQ(list.SaveToJSON()->Serialize(), kSwitchData);
}

TEST(ProgrammedSwitchListTest, DebugText) {
  TProgrammedSwitchList list;
  EXPECT_EQ(list.ToString(), "[]");
  // The expected text is built from each switch's own ToString, so the test depends on neither the
  // address nor the date format.
  list.Add(Switch(1, "a", 45300));
  list.Add(Switch(2, "b", 45300));
  EXPECT_EQ(list.ToString(),
            '[' + list.GetItem(0)->ToString() + ", " + list.GetItem(1)->ToString() + ']');
}

TEST(ProgrammedSwitchListTest, ReadingSomethingElseThanAnArrayFails) {
  TProgrammedSwitchList list;
  list.Add(Switch(1, "Kept"));
  // Only arrays are read. The error names the JSON type found, and the list keeps its one switch.
  EXPECT_EQ(ErrorOf<JSONException>([&] { Load(list, "{}"); }),
            "Invalid array access on type 'object'");
  EXPECT_EQ(ErrorOf<JSONException>([&] { Load(list, "null"); }),
            "Invalid array access on type 'null'");
  EXPECT_EQ(list.GetCount(), 1);
  // An empty array is valid input and empties the list.
  Load(list, "[]");
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(ProgrammedSwitchListTest, GuardIsReentrantForTheListsOwnOperations) {
  TProgrammedSwitchList list;
  // With the guard held, Add, Remove and Lock take the same lock again on the same thread; a
  // non-reentrant lock would block here.
  TProgrammedSwitchList::TGuard guard(list);
  list.Add(Switch(1, "a"));
  list.Remove(list.GetByName("a"));
  list.Lock();
  list.Add(Switch(2, "b"));
  list.Unlock();
  EXPECT_EQ(Ids(list), std::vector<int64_t>{2});
}

// Several threads add a switch when its name is free and remove it when it
// is there: only holding the guard across the lookup and the change keeps
// them from adding the same name twice or removing a switch another thread
// has freed.
TEST(ProgrammedSwitchListTest, GuardMakesLookupAndUseOneStep) {
  TProgrammedSwitchList list;
  const std::vector<std::string> names = {"alpha", "Beta", "gamma"};
  std::atomic<int> failures{0};
  std::atomic<int64_t> nextId{1};
  std::vector<std::thread> threads;
  // Four threads each run 2000 rounds, rotating over the three names from a per-thread offset.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const std::string& name = names[(i + t) % names.size()];
        try {
          // The guard spans the lookup and the change. Without it, two threads could both see a
          // name as free, and the second Add would raise.
          TProgrammedSwitchList::TGuard guard(list);
          if (TProgrammedSwitch* found = list.GetByName(name)) {
            found->SetVersion(found->GetVersion() + 1);
            list.Remove(found->GetId());
          } else {
            // Names are added in upper case, so GetByName must fold case to find them in a later
            // round.
            list.Add(Switch(nextId++, UpperCase(name)));
          }
        } catch (const Exception&) {
          // Any duplicate name or id, or other list error, is counted here; the test expects none.
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures.load(), 0);
  // At the end, every listed switch must be found under its own id and name, which shows the maps
  // agree with the list.
  TProgrammedSwitchList::TGuard guard(list);
  for (int i = 0; i < list.GetCount(); ++i) {
    TProgrammedSwitch* item = list.GetItem(i);
    EXPECT_EQ(list.GetById(item->GetId()), item);
    EXPECT_EQ(list.GetByName(item->GetName()), item);
  }
}

}  // namespace
