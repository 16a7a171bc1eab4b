/*
 * Exercises TJSONObject as a tree of typed values: creation and typed readers, object members
 * looked up in any letter case but kept in order, indexed array items, clearing, deep cloning and
 * comparison. Access of the wrong kind raises JSONException with a message naming the types
 * involved, while an index outside an array raises EListError instead. The last two tests grow
 * objects large and check that order, replacement and removal keep their rules and that repeated
 * keys parse promptly.
 */
#include "foundation/json/JSON.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace {

// Runs action and returns the JSONException message it raised.
std::string JSONError(const std::function<void()>& action) {
  try {
    action();
  } catch (const JSONException& e) {
    return e.what();
  }
  return "(no JSONException)";
}

// Like JSONError but for EListError; returning a fixed text turns a missing exception into a
// readable mismatch.
std::string ListError(const std::function<void()>& action) {
  try {
    action();
  } catch (const EListError& e) {
    return e.what();
  }
  return "(no EListError)";
}

TEST(JSONObjectTest, ScalarsKnowTheirTypeAndValue) {
  EXPECT_TRUE(TJSONObject::CreateNull()->IsNull());
  EXPECT_TRUE(TJSONObject::Create(true)->AsBoolean());
  EXPECT_EQ(TJSONObject::Create("text")->AsString(), "text");
  EXPECT_EQ(TJSONObject::Create(std::string("s"))->JSONType(), TJSONType::jtString);
  EXPECT_EQ(TJSONObject::Create(7)->AsNumber(), 7);
  // A value past the 32-bit range must keep all its bits.
  EXPECT_EQ(TJSONObject::Create(int64_t{1} << 40)->AsNumber(), int64_t{1} << 40);
  EXPECT_EQ(TJSONObject::CreateFloat(0.25)->AsFloat(), 0.25);
  EXPECT_EQ(TJSONObject::CreateDateTime(36526.5)->AsDateTime(), 36526.5);
  EXPECT_TRUE(TJSONObject::CreateArray()->IsArray());
  EXPECT_TRUE(TJSONObject::CreateObject()->IsObject());
  EXPECT_EQ(TJSONObject::Create(7)->Count(), 0);
}

TEST(JSONObjectTest, TypeNames) {
  const std::pair<TJSONType, const char*> names[] = {
      {TJSONType::jtNull, "null"},        {TJSONType::jtBoolean, "boolean"},
      {TJSONType::jtNumber, "number"},    {TJSONType::jtString, "string"},
      {TJSONType::jtArray, "array"},      {TJSONType::jtObject, "object"},
      {TJSONType::jtDateTime, "dateTime"}};
  for (const auto& [type, name] : names) {
    EXPECT_STREQ(JSONTypeName(type), name);
  }
}

// AsNumber on a float rounds halves to the even neighbour: 2.5 gives 2, 3.5 gives 4, -2.5 gives
// -2.
TEST(JSONObjectTest, NumberConversions) {
  const struct {
    double value;
    int64_t rounded;
  } halves[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {0.5, 0}, {1.5, 2}};
  for (const auto& c : halves) {
    EXPECT_EQ(TJSONObject::CreateFloat(c.value)->AsNumber(), c.rounded) << c.value;
  }
  EXPECT_EQ(TJSONObject::Create(-3)->AsFloat(), -3.0);
  // This double converts exactly because it lies inside the int64 range, while
  // 9.2233720368547758e18 is 2^63, one past the int64 maximum, and raises like 1e300.
  EXPECT_EQ(TJSONObject::CreateFloat(-9.2233720368547748e18)->AsNumber(), -9223372036854774784);
  EXPECT_THROW(TJSONObject::CreateFloat(1e300)->AsNumber(), EConvertError);
  EXPECT_THROW(TJSONObject::CreateFloat(9.2233720368547758e18)->AsNumber(), EConvertError);
}

// Readers never convert between types: a string of digits is not a number, and floats and
// date-times refuse each other's readers although both hold a double. The message, including the
// blank before the comma, must match exactly.
TEST(JSONObjectTest, TypedReadersRefuseOtherTypes) {
  const struct {
    std::function<void()> read;
    const char* message;
  } cases[] = {
      {[] { TJSONObject::Create("5")->AsNumber(); },
       "Invalid type. Expected 'number' , found 'string'"},
      {[] { TJSONObject::Create(5)->AsString(); },
       "Invalid type. Expected 'string' , found 'number'"},
      {[] { TJSONObject::CreateFloat(36526.5)->AsDateTime(); },
       "Invalid type. Expected 'dateTime' , found 'number'"},
      {[] { TJSONObject::CreateDateTime(1)->AsFloat(); },
       "Invalid type. Expected 'number' , found 'dateTime'"},
      {[] { TJSONObject::CreateNull()->AsBoolean(); },
       "Invalid type. Expected 'boolean' , found 'null'"},
      {[] { TJSONObject::CreateArray()->AsString(); },
       "Invalid type. Expected 'string' , found 'array'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JSONError(c.read), c.message);
  }
}

// gtest builds a new fixture for each test, so every test starts from the same five members in the
// order name, count, ratio, on, when.
class JSONMembersTest : public testing::Test {
 protected:
  void SetUp() override {
    m_Object->SetValueString("name", "Alice");
    m_Object->SetValueNumber("count", 3);
    m_Object->SetValueFloatNumber("ratio", 0.5);
    m_Object->SetValueBoolean("on", true);
    m_Object->SetValueDateTime("when", 36526.5);
  }

  TJSONObjectPtr m_Object = TJSONObject::CreateObject();
};

// Only whole keys match, in any letter case; an absent key gives nullptr rather than an exception.
TEST_F(JSONMembersTest, LookupIgnoresLetterCase) {
  EXPECT_EQ(m_Object->GetValueString("Name"), "Alice");
  EXPECT_EQ(m_Object->GetValueNumber("COUNT"), 3);
  EXPECT_TRUE(m_Object->HasValue("oN"));
  EXPECT_EQ(m_Object->GetValue("WHEN")->AsDateTime(), 36526.5);
  EXPECT_EQ(m_Object->GetValue("missing"), nullptr);
  EXPECT_FALSE(m_Object->HasValue("nam"));
}

TEST_F(JSONMembersTest, TypedGettersConvertLikeTheReaders) {
  EXPECT_EQ(m_Object->GetValueFloatNumber("count"), 3.0);
  EXPECT_EQ(m_Object->GetValueNumber("ratio"), 0);  // 0.5 rounds to even
  EXPECT_TRUE(m_Object->GetValueBoolean("on"));
  EXPECT_EQ(m_Object->GetValueDateTime("when"), 36526.5);
  EXPECT_EQ(JSONError([&] { m_Object->GetValueNumber("name"); }),
            "Invalid type. Expected 'number' , found 'string'");
}

// Without a default, a missing member raises an error naming the type and the key as the caller
// spelled it. With a default, the default is returned only when the key is absent, and a present
// member is still found in any case.
TEST_F(JSONMembersTest, MissingMembersRaiseOrGiveTheDefault) {
  const struct {
    std::function<void()> read;
    const char* message;
  } cases[] = {
      {[&] { m_Object->GetValueString("Nope"); }, "Missing value of type 'string' with key 'Nope'"},
      {[&] { m_Object->GetValueNumber("nope"); }, "Missing value of type 'number' with key 'nope'"},
      {[&] { m_Object->GetValueFloatNumber("nope"); },
       "Missing value of type 'number' with key 'nope'"},
      {[&] { m_Object->GetValueBoolean("nope"); },
       "Missing value of type 'boolean' with key 'nope'"},
      {[&] { m_Object->GetValueDateTime("nope"); },
       "Missing value of type 'dateTime' with key 'nope'"},
      // A default never hides a member of the wrong type.
      {[&] { m_Object->GetValueString("count", "x"); },
       "Invalid type. Expected 'string' , found 'number'"},
      {[&] { m_Object->GetValueDateTime("ratio", 1.0); },
       "Invalid type. Expected 'dateTime' , found 'number'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JSONError(c.read), c.message);
  }
  EXPECT_EQ(m_Object->GetValueString("nope", "dflt"), "dflt");
  EXPECT_EQ(m_Object->GetValueNumber("nope", -1), -1);
  EXPECT_EQ(m_Object->GetValueFloatNumber("nope", 2.5), 2.5);
  EXPECT_FALSE(m_Object->GetValueBoolean("nope", false));
  EXPECT_EQ(m_Object->GetValueDateTime("nope", 7.0), 7.0);
  EXPECT_EQ(m_Object->GetValueString("NAME", "dflt"), "Alice");
}

// Setting a key in another case removes the old member and appends the new one under the new
// spelling, so Count stays 5 and NAME comes last. A null pointer is stored as a null value.
TEST_F(JSONMembersTest, SetValueReplacesAnyCaseAndMovesToTheEnd) {
  m_Object->SetValueNumber("NAME", 9);
  EXPECT_EQ(m_Object->Count(), 5);
  EXPECT_EQ(m_Object->Serialize(),
            R"({"count":3,"ratio":0.5,"on":true,"when":"\t36526.5","NAME":9})");
  m_Object->SetValue("none", nullptr);
  EXPECT_TRUE(m_Object->GetValue("none")->IsNull());
}

// Removal also ignores case, and an absent key is skipped without error. GetKey gives an empty
// string for any index outside 0 .. Count - 1.
TEST_F(JSONMembersTest, RemoveValueAndKeys) {
  m_Object->RemoveValue("RATIO");
  m_Object->RemoveValue("absent");
  EXPECT_EQ(m_Object->Count(), 4);
  const char* keys[] = {"name", "count", "on", "when"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m_Object->GetKey(i), keys[i]);
  }
  EXPECT_EQ(m_Object->GetKey(4), "");
  EXPECT_EQ(m_Object->GetKey(-1), "");
}

// Every member operation on a non-object raises the same message naming the actual type, for reads
// and writes alike.
TEST(JSONObjectTest, MemberOperationsNeedAnObject) {
  auto array = TJSONObject::CreateArray();
  const std::function<void()> operations[] = {
      [&] { array->GetValue("a"); },
      [&] { array->HasValue("a"); },
      [&] { array->GetValueString("a"); },
      [&] { array->GetValueNumber("a", 1); },
      [&] { array->SetValueString("a", "b"); },
      [&] { array->SetValue("a", TJSONObject::CreateNull()); },
      [&] { array->RemoveValue("a"); },
      [&] { array->GetKey(0); },
  };
  for (const auto& operation : operations) {
    EXPECT_EQ(JSONError(operation), "Invalid object property access on type 'array'");
  }
  EXPECT_EQ(JSONError([] { TJSONObject::Create(1)->GetValue("a"); }),
            "Invalid object property access on type 'number'");
}

// After six adds and an insert at 0 the array holds seven items, so inserting at index 7, equal to
// Count, appends. An added null pointer is written as null.
TEST(JSONObjectTest, ArrayItemsChainInsertAndRemove) {
  auto array = TJSONObject::CreateArray();
  array->AddArrayString("s").AddArrayNumber(1).AddArrayFloatNumber(1.5).AddArrayBoolean(false);
  array->AddArrayDateTime(2.5).AddArrayItem(nullptr);
  EXPECT_EQ(array->Serialize(), R"(["s",1,1.5,false,"\t2.5",null])");
  array->InsertArrayItem(0, TJSONObject::Create("first"));
  array->InsertArrayItem(7, TJSONObject::Create("last"));
  EXPECT_EQ(array->GetArrayString(0), "first");
  EXPECT_EQ(array->GetArrayString(1), "s");
  EXPECT_EQ(array->GetArrayNumber(2), 1);
  EXPECT_EQ(array->GetArrayFloatNumber(3), 1.5);
  EXPECT_FALSE(array->GetArrayBoolean(4));
  EXPECT_EQ(array->GetArrayDateTime(5), 2.5);
  EXPECT_EQ(array->GetArrayString(7), "last");
  // This drops "s" and then "last", so index 1 now holds the number 1.
  array->RemoveArrayItem(1);
  array->RemoveArrayLastItem();
  EXPECT_EQ(array->Serialize(), R"(["first",1,1.5,false,"\t2.5",null])");
  EXPECT_EQ(JSONError([&] { array->GetArrayString(1); }),
            "Invalid type. Expected 'string' , found 'number'");
}

// Reading and removing need 0 <= index < Count, while inserting allows index Count.
// RemoveArrayLastItem on an empty array reports Count - 1, that is -1. A failing call leaves the
// array unchanged.
TEST(JSONObjectTest, ArrayIndexOutsideTheListRaisesTheListError) {
  auto array = TJSONObject::CreateArray();
  array->AddArrayNumber(1).AddArrayNumber(2);
  const struct {
    std::function<void()> operation;
    const char* message;
  } cases[] = {
      {[&] { array->RemoveArrayItem(-1); }, "List index out of bounds (-1)"},
      {[&] { array->RemoveArrayItem(2); }, "List index out of bounds (2)"},
      {[&] { array->GetArrayItem(2); }, "List index out of bounds (2)"},
      {[&] { array->GetArrayNumber(-5); }, "List index out of bounds (-5)"},
      {[&] { array->InsertArrayItem(3, nullptr); }, "List index out of bounds (3)"},
      {[] { TJSONObject::CreateArray()->RemoveArrayLastItem(); }, "List index out of bounds (-1)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ListError(c.operation), c.message);
  }
  EXPECT_EQ(array->Serialize(), "[1,2]");
}

TEST(JSONObjectTest, ArrayOperationsNeedAnArray) {
  auto object = TJSONObject::CreateObject();
  const std::function<void()> operations[] = {
      [&] { object->AddArrayItem(nullptr); },       [&] { object->AddArrayNumber(1); },
      [&] { object->InsertArrayItem(0, nullptr); }, [&] { object->GetArrayItem(0); },
      [&] { object->GetArrayBoolean(0); },          [&] { object->RemoveArrayItem(0); },
      [&] { object->RemoveArrayLastItem(); },
  };
  for (const auto& operation : operations) {
    EXPECT_EQ(JSONError(operation), "Invalid array access on type 'object'");
  }
}

TEST(JSONObjectTest, ClearKeepsTheType) {
  auto object = TJSONObject::Parse(R"({"a":[1,2],"b":{}})");
  object->Clear();
  EXPECT_TRUE(object->IsObject());
  EXPECT_EQ(object->Serialize(), "{}");
  auto array = TJSONObject::Parse("[1,[2]]");
  array->Clear();
  EXPECT_EQ(array->Serialize(), "[]");
}

// The copy shares no entries with the original: changing a nested member of the copy leaves the
// original's text as it was and makes Equals false.
TEST(JSONObjectTest, CloneIsDeepAndIndependent) {
  auto original = TJSONObject::Parse(R"({"a":[1,{"b":"c"}],"d":"\t2.5","e":1.5})");
  auto copy = original->Clone();
  EXPECT_TRUE(copy->Equals(original.get()));
  copy->GetValue("a")->GetArrayItem(1).SetValueString("b", "changed");
  EXPECT_EQ(original->Serialize(), R"({"a":[1,{"b":"c"}],"d":"\t2.5","e":1.5})");
  EXPECT_FALSE(copy->Equals(original.get()));
}

// Source spacing makes no difference, but member order and key case do, and nullptr is never
// equal.
TEST(JSONObjectTest, EqualsComparesCompactTexts) {
  auto a = TJSONObject::Parse(R"({"x":1,"y":2})");
  EXPECT_FALSE(a->Equals(nullptr));
  EXPECT_TRUE(a->Equals(TJSONObject::Parse(R"({ "x" : 1 , "y" : 2 })").get()));
  EXPECT_FALSE(a->Equals(TJSONObject::Parse(R"({"y":2,"x":1})").get()));  // order matters
  EXPECT_FALSE(a->Equals(TJSONObject::Parse(R"({"X":1,"y":2})").get()));  // key case matters
  // Values that write the same text are equal.
  EXPECT_TRUE(TJSONObject::CreateFloat(2.0)->Equals(TJSONObject::Create(2).get()));
}

// Large objects switch to the hash index; order, replacement and removal must
// behave exactly as in small ones.
TEST(JSONObjectTest, LargeObjectsKeepTheRules) {
  constexpr int Members = 5000;
  auto object = TJSONObject::CreateObject();
  for (int i = 0; i < Members; ++i) {
    object->SetValueNumber("Key" + std::to_string(i), i);
  }
  EXPECT_EQ(object->Count(), Members);
  EXPECT_EQ(object->GetValueNumber("KEY4321"), 4321);
  // Remove every even member, then replace every member divisible by three.
  for (int i = 0; i < Members; i += 2) {
    // Removing with a lower-case "key" checks that lookup still ignores case at this size; every
    // even member goes, leaving 2500.
    object->RemoveValue("key" + std::to_string(i));
  }
  // A present member divisible by three moves to the end; an even one was already removed and is
  // added again at the end, so KEY0 reappears.
  for (int i = 0; i < Members; i += 3) {
    object->SetValueNumber("KEY" + std::to_string(i), -i);
  }
  // Expected order: the 1667 odd keys not divisible by three in their original order, then the
  // 1667 multiples of three from 0 to 4998 in ascending order, 3334 keys in all.
  std::vector<std::string> expected;
  for (int i = 1; i < Members; i += 2) {
    if (i % 3 != 0) {
      expected.push_back("Key" + std::to_string(i));
    }
  }
  for (int i = 0; i < Members; i += 3) {
    expected.push_back("KEY" + std::to_string(i));
  }
  ASSERT_EQ(object->Count(), static_cast<int>(expected.size()));
  for (int i = 0; i < object->Count(); ++i) {
    ASSERT_EQ(object->GetKey(i), expected[i]) << i;
    EXPECT_EQ(object->GetValue(expected[i])->AsNumber(),
              std::stoi(expected[i].substr(3)) * (expected[i][1] == 'E' ? -1 : 1));
  }
  EXPECT_FALSE(object->HasValue("key2"));
  // Shrinking back below the index threshold keeps lookups working.
  for (const std::string& key : expected) {
    if (key != "Key1") {
      object->RemoveValue(key);
    }
  }
  EXPECT_EQ(object->Serialize(), R"({"Key1":1})");
  auto reparsed = TJSONObject::Parse(object->Serialize());
  EXPECT_TRUE(reparsed->Equals(object.get()));
}

// Rewriting members of a huge object must not cost a pass over the object
// each time. The bound is far above the real time and only catches the
// quadratic behaviour (minutes).
TEST(JSONObjectTest, HugeObjectsWithRepeatedKeysParsePromptly) {
  // Each key appears twice, first with 0 and then with 1, so every second occurrence replaces a
  // member.
  constexpr int Members = 100'000;
  std::string text = "{";
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < Members; ++i) {
      text += "\"k" + std::to_string(i) + "\":" + std::to_string(round) + ",";
    }
  }
  text += "}";
  const auto start = std::chrono::steady_clock::now();
  auto object = TJSONObject::Parse(text);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  ASSERT_EQ(object->Count(), Members);
  // The second round moves each key to the end in first-round order, so the final order matches
  // the first round and k99999 is last.
  EXPECT_EQ(object->GetKey(Members - 1), "k" + std::to_string(Members - 1));
  // The value is the second round's 1, found under an upper-case key.
  EXPECT_EQ(object->GetValueNumber("K500"), 1);
}

}  // namespace
