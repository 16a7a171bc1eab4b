/*
 * Checks that TResult holds exactly one side and throws EInvalidOperation when read from the
 * other, that a value can move out, and that TFailure keeps the errno or error code and an
 * exception's class and builds its text to match DescribeException.
 */
#include "foundation/runtime/Result.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/runtime/Exceptions.h"

namespace {

using ::testing::HasSubstr;

// Both returns convert implicitly, an int into the value side and a TFailure into the failure
// side; any exception std::stoi throws becomes a failure named by its class.
TResult<int> Parsed(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (const std::exception& e) {
    return TFailure::FromException(e);
  }
}

TEST(ResultTest, HoldsEitherTheValueOrTheFailure) {
  const struct {
    const char* text;
    bool hasValue;
    int value;
    const char* kind;
  } cases[] = {
      {"42", true, 42, ""},
      {"-7", true, -7, ""},
      {"seven", false, 0, "invalid_argument"},
      {"99999999999999999999", false, 0, "out_of_range"},
  };
  for (const auto& c : cases) {
    const TResult<int> result = Parsed(c.text);
    EXPECT_EQ(result.has_value(), c.hasValue) << c.text;
    EXPECT_EQ(static_cast<bool>(result), c.hasValue) << c.text;
    if (c.hasValue) {
      EXPECT_EQ(result.value(), c.value) << c.text;
      EXPECT_THROW(result.error(), EInvalidOperation) << c.text;
    } else {
      // The kind is the unqualified class name, so std::invalid_argument shows as
      // invalid_argument, and a failure built from an exception leaves m_Code empty.
      EXPECT_EQ(result.error().m_Kind, c.kind) << c.text;
      EXPECT_FALSE(result.error().m_Code) << c.text;
      EXPECT_THROW(result.value(), EInvalidOperation) << c.text;
    }
  }
}

TEST(ResultTest, TheVoidFormHoldsSuccessOrTheFailure) {
  const TResult<void> done;
  EXPECT_TRUE(done.has_value());
  EXPECT_TRUE(done);
  EXPECT_NO_THROW(done.value());
  EXPECT_THROW(done.error(), EInvalidOperation);

  // A braced TFailure converts into the failure side, while the default-constructed TResult<void>
  // above is the success.
  const TResult<void> failed = TFailure{"EFileError", {}, "Damaged file header"};
  EXPECT_FALSE(failed.has_value());
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "EFileError: Damaged file header");
  EXPECT_THROW(failed.value(), EInvalidOperation);
}

TEST(ResultTest, ValueOfAFailureNamesTheFailure) {
  const TResult<std::string> failed = TFailure::FromErrno(EACCES, "Cannot open \"a.cfg\"");
  try {
    (void)failed.value();
    FAIL() << "value() of a failure did not throw";
  } catch (const EInvalidOperation& e) {
    // The thrown message embeds the failure's Text(); with no kind, that is the what text, a colon
    // and the system's wording for EACCES.
    EXPECT_THAT(e.what(), HasSubstr("Cannot open \"a.cfg\": Permission denied"));
  }
}

TEST(ResultTest, AValueMovesOut) {
  TResult<std::unique_ptr<int>> result = std::make_unique<int>(5);
  // Only the rvalue overload of value() moves the held object out, which a move-only type such as
  // unique_ptr needs.
  std::unique_ptr<int> taken = std::move(result).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 5);
}

TEST(FailureTest, KeepsTheSystemsReasonAndTheClassOfAnException) {
  const std::runtime_error runtimeError("disk on fire");
  const EConvertError convertError("'x' is not a valid integer value");
  const struct {
    const char* label;
    TFailure failure;
    std::string kind;
    std::error_code code;
    std::string text;
  } cases[] = {
      {"errno in use", TFailure::FromErrno(EADDRINUSE, "Cannot listen on 127.0.0.1 port 80"), "",
       std::error_code(EADDRINUSE, std::system_category()),
       "Cannot listen on 127.0.0.1 port 80: Address already in use"},
      {"errno not available", TFailure::FromErrno(EADDRNOTAVAIL, "bind"), "",
       std::error_code(EADDRNOTAVAIL, std::system_category()),
       "bind: Cannot assign requested address"},
      {"error code", TFailure::FromSystem(std::make_error_code(std::errc::invalid_argument), "ip"),
       "", std::make_error_code(std::errc::invalid_argument), "ip: Invalid argument"},
      {"standard exception",
       TFailure::FromException(runtimeError),
       "runtime_error",
       {},
       "runtime_error: disk on fire"},
      {"own exception",
       TFailure::FromException(convertError),
       "EConvertError",
       {},
       "EConvertError: 'x' is not a valid integer value"},
      {"message alone", TFailure{"", {}, "No recipient"}, "", {}, "No recipient"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.failure.m_Kind, c.kind) << c.label;
    EXPECT_EQ(c.failure.m_Code, c.code) << c.label;
    EXPECT_EQ(c.failure.Text(), c.text) << c.label;
  }
  // A system-category code compares equal to the matching std::errc condition, so callers can test
  // the reason portably; EADDRNOTAVAIL is a different condition.
  EXPECT_TRUE(cases[0].failure.m_Code == std::errc::address_in_use);
  EXPECT_FALSE(cases[1].failure.m_Code == std::errc::address_in_use);
}

TEST(DescribeExceptionTest, ClassThenMessageWithTheSeparatorAsked) {
  const EInvalidOperation invalid("Switch not found");
  const std::logic_error logic("no");
  EXPECT_EQ(DescribeException(invalid), "EInvalidOperation: Switch not found");
  EXPECT_EQ(DescribeException(invalid, " - "), "EInvalidOperation - Switch not found");
  EXPECT_EQ(DescribeException(logic), "logic_error: no");
  // The default separator ": " matches the one TFailure::Text() inserts, so both forms of an
  // exception read the same.
  EXPECT_EQ(DescribeException(logic), TFailure::FromException(logic).Text());
}

}  // namespace
