/*
 * Tests list bundles and their rows: row order, index bounds, and value and sub-list names that
 * ignore case. It also checks that an id already used by a sub-list or a value is refused with the
 * exact error text.
 */
#include "webserver/tags/ListBundle.h"

#include <gtest/gtest.h>

#include "foundation/runtime/Exceptions.h"

namespace {

TEST(ListBundle, KeepsRowsInTheOrderAdded) {
  TListBundle bundle;
  EXPECT_EQ(bundle.GetCount(), 0);
  bundle.Add().SetValue("name", "first");
  bundle.Add().SetValue("name", "second");
  ASSERT_EQ(bundle.GetCount(), 2);
  EXPECT_EQ(bundle.GetItem(0).GetValue("name"), "first");
  EXPECT_EQ(bundle.GetItem(1).GetValue("name"), "second");
}

TEST(ListBundle, RejectsIndexOutsideTheRows) {
  TListBundle bundle;
  bundle.Add();
  // With one row, index 1 is one past the end and -1 lies below it; both must raise.
  EXPECT_THROW(bundle.GetItem(1), EListError);
  EXPECT_THROW(bundle.GetItem(-1), EListError);
}

TEST(ListBundleItem, ValuesByNameWithoutCase) {
  TListBundleItem item;
  item.SetValue("Name", "one");
  EXPECT_EQ(item.GetValue("name"), "one");
  item.SetValue("NAME", "two");
  EXPECT_EQ(item.GetValue("Name"), "two");
  EXPECT_EQ(item.GetValue("missing"), "");
}

TEST(ListBundleItem, SubListsByName) {
  TListBundleItem item;
  EXPECT_EQ(item.GetSubList("days"), nullptr);
  TListBundle& days = item.AddSubList("days");
  days.Add().SetValue("day", "Monday");
  // A lookup with a different case must return the very object that AddSubList returned.
  ASSERT_EQ(item.GetSubList("DAYS"), &days);
  EXPECT_EQ(item.GetSubList("days")->GetItem(0).GetValue("day"), "Monday");
}

TEST(ListBundleItem, AddSubListRefusesAnIdInUse) {
  TListBundleItem item;
  item.AddSubList("days");
  item.SetValue("name", "x");
  // "Days" differs from "days" only in case, and "name" is already a value id, so each must be
  // refused.
  for (const char* id : {"days", "Days", "name"}) {
    try {
      item.AddSubList(id);
      ADD_FAILURE() << id << " was accepted twice";
    } catch (const EInvalidOperation& e) {
      EXPECT_EQ(std::string(e.what()),
                "An element with id '" + std::string(id) + "' already exists.");
    }
  }
}

}  // namespace
