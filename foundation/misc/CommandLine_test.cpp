/*
 * Table-tests TakeCommandLineOption with the option "--dir", checking the return, error text,
 * value and final index for each row. It then checks TakeCommandLineValue with a word-style option
 * whose value must not be the next option.
 */
#include "foundation/misc/CommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLineOptionTest, ValuesAndErrors) {
  const struct {
    const char* description;
    std::vector<std::string> arguments;
    bool taken;         // the argument is --dir
    std::string value;  // the value read, when there is no error
    std::string error;  // the error, when there is one
    size_t nextIndex;   // where the index stands afterwards
  } cases[] = {
      {"other option", {"--power=x"}, false, "", "", 0},
      {"longer name", {"--dirs", "/x"}, false, "", "", 0},
      {"separate value", {"--dir", "/x"}, true, "/x", "", 1},
      {"joined value", {"--dir=/x"}, true, "/x", "", 0},
      {"joined value may start with -", {"--dir=-x"}, true, "-x", "", 0},
      {"missing value", {"--dir"}, true, "", "--dir needs a value", 0},
      {"empty separate value", {"--dir", ""}, true, "", "--dir needs a value", 0},
      {"empty joined value", {"--dir="}, true, "", "--dir needs a value", 0},
      {"next option is not the value",
       {"--dir", "--power=dry-run"},
       true,
       "",
       "--dir needs a value before \"--power=dry-run\"",
       0},
      {"a single - is not a value either",
       {"--dir", "-"},
       true,
       "",
       "--dir needs a value before \"-\"",
       0},
  };
  for (const auto& c : cases) {
    size_t index = 0;
    std::string value;
    std::string error;
    EXPECT_EQ(TakeCommandLineOption(c.arguments, index, "--dir", value, error), c.taken)
        << c.description;
    EXPECT_EQ(error, c.error) << c.description;
    // When an error is expected, the value must be empty, whatever the row lists.
    EXPECT_EQ(value, c.error.empty() ? c.value : "") << c.description;
    // The index moves to 1 only when a separate value is accepted; joined values and errors leave
    // it at 0.
    EXPECT_EQ(index, c.nextIndex) << c.description;
  }
}

TEST(CommandLineOptionTest, ValueAfterAWordOption) {
  const std::vector<std::string> arguments = {"/PATH", "/srv/data", "/PATH", "--power=dry-run"};
  size_t index = 0;
  std::string value;
  std::string error;
  // Index 0 is "/PATH", so "/srv/data" is taken and index lands on it.
  ASSERT_TRUE(TakeCommandLineValue(arguments, index, "/PATH", value, error)) << error;
  EXPECT_EQ(value, "/srv/data");
  EXPECT_EQ(index, 1u);
  // Index 2 is the second "/PATH"; the argument after it starts with "-", so it is refused and the
  // index stays put.
  index = 2;
  EXPECT_FALSE(TakeCommandLineValue(arguments, index, "/PATH", value, error));
  EXPECT_EQ(error, "/PATH needs a value before \"--power=dry-run\"");
  EXPECT_EQ(index, 2u);
}

}  // namespace
