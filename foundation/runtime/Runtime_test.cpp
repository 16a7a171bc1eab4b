/*
 * Unit tests for the entity object base, field arrays, the property environment and the case-free
 * text helpers. Two small entity subclasses drive the ToString, Clone and ObjectToText checks. One
 * declares no fields. The other declares three but fills only two, so the third shows how an unset
 * field is rendered. The environment tests pin down how {name} placeholders are replaced, how
 * names compare, and that an empty value removes an entry.
 */
#include "foundation/runtime/Runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/runtime/TextCase.h"

using ::testing::MatchesRegex;

namespace {

// Keeps every base default; the tests show these give a ToString without a bracketed field list
// and an object that refuses to clone.
class TPlainEntity : public TEntityObject {};

class TEntityWithFields : public TEntityObject {
 public:
  // Declares id, name and spare in this order, which is the order ToString lists them in.
  std::unique_ptr<TFieldArray> GetDeclaredFields() const override {
    auto fields = std::make_unique<TFieldArray>();
    fields->AddField(std::make_unique<TField>("id"))
        .AddField(std::make_unique<TField>("name"))
        .AddField(std::make_unique<TField>("spare"));
    return fields;
  }
  // Leaves spare unset, which the ToString test expects to be rendered as undefined.
  void GetFieldValue(TField& field) const override {
    if (field.GetName() == "id") {
      field.SetInteger(42);
    } else if (field.GetName() == "name") {
      field.SetString("Alice");
    }
  }
};

TEST(EntityObjectTest, PlainToStringIsClassAndAddressWithoutBrackets) {
  TPlainEntity entity;
  // The address part must equal ObjectAddress for the same pointer, so the check holds wherever
  // the object lives.
  EXPECT_EQ(entity.ToString(), "TPlainEntity@" + ObjectAddress(&entity));
  EXPECT_THAT(entity.ToString(), MatchesRegex("TPlainEntity@[0-9A-F]+"));
}

TEST(EntityObjectTest, ToStringListsDeclaredFieldsInOrder) {
  TEntityWithFields entity;
  EXPECT_EQ(entity.ToString(),
            "TEntityWithFields@" + ObjectAddress(&entity) + "[id=42, name=Alice, spare=undefined]");
}

TEST(EntityObjectTest, CloneOfNonClonableRaisesWithClassName) {
  TPlainEntity entity;
  EXPECT_FALSE(entity.IsClonable());
  try {
    entity.Clone();
    FAIL() << "Clone did not raise";
  } catch (const CloneNotSupportedException& e) {
    EXPECT_STREQ(e.what(), "Cloning TPlainEntity");
    EXPECT_EQ(ExceptionClassName(e), "CloneNotSupportedException");
  }
}

TEST(EntityObjectTest, ObjectAddressHasAtLeastTwoUpperCaseDigits) {
  // Short addresses are zero-padded to two digits, and hex letters come out upper case.
  EXPECT_EQ(ObjectAddress(reinterpret_cast<void*>(0x5)), "05");
  EXPECT_EQ(ObjectAddress(reinterpret_cast<void*>(0xabcdef)), "ABCDEF");
}

TEST(EntityObjectTest, ObjectToTextUsesToStringOfEntitiesAndClassNameOtherwise) {
  TEntityWithFields entity;
  EXPECT_EQ(ObjectToText(&entity), entity.ToString());
  std::string plain;
  // A non-entity gets its unqualified class name, here the standard string's template name, plus
  // its address.
  EXPECT_EQ(ObjectToText(&plain), "basic_string@" + ObjectAddress(&plain));
  // A null entity pointer gives the text null.
  EXPECT_EQ(ObjectToText(static_cast<TEntityObject*>(nullptr)), "null");
}

TEST(FieldArrayTest, FindsFieldsByNameWithoutCaseAndRejectsBadIndex) {
  TFieldArray fields;
  fields.AddField(std::make_unique<TField>("UserName"));
  // ASSERT stops the test here, so the next line never dereferences a null result.
  ASSERT_NE(fields.GetFieldByName("username"), nullptr);
  EXPECT_EQ(fields.GetFieldByName("username")->GetName(), "UserName");
  EXPECT_EQ(fields.GetFieldByName("other"), nullptr);
  // With one field, index 0 is the only valid one; both 1 and -1 must raise EListError.
  EXPECT_THROW(fields.GetField(1), EListError);
  EXPECT_THROW(fields.GetField(-1), EListError);
}

// Placeholders match only set names with exact case; an unknown name or an unclosed brace stays as
// written, and a repeated placeholder is replaced each time.
TEST(EnvironmentTest, ApplyPropertiesSubstitutesKnownNamesOnly) {
  TEnvironment env;
  env.PutValue("home", "/var/lib");
  env.PutValue("app", "nodrix");
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"{home}/{app}/log.txt", "/var/lib/nodrix/log.txt"},
      {"{unknown}/x", "{unknown}/x"},
      {"no braces at all", "no braces at all"},
      {"only { open", "only { open"},
      {"{HOME} is exact case", "{HOME} is exact case"},
      {"{home}{home}", "/var/lib/var/lib"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(env.ApplyProperties(c.input), c.expected) << c.input;
  }
}

TEST(EnvironmentTest, ReplacementTextIsNotSearchedAgainForTheSameName) {
  TEnvironment env;
  env.PutValue("a", "{a}{a}");
  // The {a}{a} inserted for {a} is left as it is instead of being expanded again.
  EXPECT_EQ(env.ApplyProperties("x{a}y"), "x{a}{a}y");
}

TEST(EnvironmentTest, LaterPropertyMatchesTextInsertedByEarlierOne) {
  TEnvironment env;
  env.PutValue("first", "{second}");
  env.PutValue("second", "done");
  // The {second} produced by replacing {first} is itself replaced, ending in done.
  EXPECT_EQ(env.ApplyProperties("{first}"), "done");
}

TEST(EnvironmentTest, NamesIgnoreCaseAndEmptyValueRemoves) {
  TEnvironment env;
  env.PutValue("Key", "1");
  EXPECT_EQ(env.GetValue("KEY"), "1");
  env.PutValue("key", "2");
  // Setting key under another case updates the value but keeps the spelling the entry was first
  // stored under.
  EXPECT_EQ(env.ToString(), "[Key=2]");
  env.PutValue("KEY", "");
  EXPECT_EQ(env.GetValue("key"), "");
  // An empty value removes the entry rather than storing an empty one.
  EXPECT_EQ(env.ToString(), "[]");
}

TEST(EnvironmentTest, CloneIsIndependent) {
  TEnvironment env;
  env.PutValue("a", "1");
  ASSERT_TRUE(env.IsClonable());
  std::unique_ptr<TEnvironment> copy = CloneAs(env);
  copy->PutValue("a", "2");
  copy->PutValue("b", "3");
  // The original keeps its single entry after the copy is changed and extended.
  EXPECT_EQ(env.ToString(), "[a=1]");
  EXPECT_EQ(copy->ToString(), "[a=2, b=3]");
}

TEST(TextCaseTest, ComparesAndHashesWithoutCase) {
  EXPECT_TRUE(SameText("Server", "sERVER"));
  EXPECT_FALSE(SameText("Server", "Servers"));
  EXPECT_TRUE(StartsWithText("Log.Logger.server", "log.logger."));
  EXPECT_EQ(TCaseInsensitiveHash{}("ABC"), TCaseInsensitiveHash{}("abc"));
  EXPECT_TRUE(TCaseInsensitiveLess{}("apple", "BANANA"));
  // Strings equal apart from case are not less than each other, so the ordering agrees with
  // SameText.
  EXPECT_FALSE(TCaseInsensitiveLess{}("APPLE", "apple"));
  EXPECT_EQ(LowerCase("MiXeD-1"), "mixed-1");
  // Every byte up to the space, including \x01 and \v, counts as blank; bytes above 0x7F, as in
  // the next line's UTF-8 sequence, are kept.
  EXPECT_EQ(Trim(" \t\r\n a b \x01\v"), "a b");
  EXPECT_EQ(Trim("\xC3\xA9 "), "\xC3\xA9");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(UpperCase("MiXeD-1"), "MIXED-1");
}

}  // namespace
