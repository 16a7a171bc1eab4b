/*
 * Table tests for the two head-line parsers: which lines count as a status line or a header, the
 * code and reason text taken, and the trimming of names and values.
 */
#include "net/HttpHead.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpHeadTest, StatusLines) {
  struct TCase {
    const char* m_Line;
    bool m_IsStatus;
    int m_Code;
    const char* m_Text;
  };
  // Valid lines may end in CRLF or LF and may lack text. Rejected lines include two- or four-digit
  // or non-numeric codes, a version without a code, a header, an SMTP reply and a blank line.
  const TCase cases[] = {
      {"HTTP/1.1 200 OK\r\n", true, 200, "OK"},
      {"HTTP/1.1 404 Not Found\r\n", true, 404, "Not Found"},
      {"HTTP/1.0 503 Service Unavailable\n", true, 503, "Service Unavailable"},
      {"HTTP/2 204\r\n", true, 204, ""},
      {"HTTP/1.1 200 \r\n", true, 200, ""},
      {"HTTP/1.1 2000 OK\r\n", false, 0, ""},
      {"HTTP/1.1 20 OK\r\n", false, 0, ""},
      {"HTTP/1.1 abc OK\r\n", false, 0, ""},
      {"HTTP/1.1\r\n", false, 0, ""},
      {"Content-Type: text/html\r\n", false, 0, ""},
      {"220 mail.example.org ESMTP\r\n", false, 0, ""},
      {"\r\n", false, 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.m_Line);
    const auto status = ParseStatusLine(c.m_Line);
    ASSERT_EQ(status.has_value(), c.m_IsStatus);
    if (status) {
      EXPECT_EQ(status->m_Code, c.m_Code);
      EXPECT_EQ(status->m_Text, c.m_Text);
      // The stored status line never keeps its line end.
      EXPECT_EQ(status->m_Line.find_first_of("\r\n"), std::string::npos);
    }
  }
}

TEST(HttpHeadTest, HeaderLines) {
  struct TCase {
    const char* m_Line;
    bool m_IsHeader;
    const char* m_Name;
    const char* m_Value;
  };
  // Values are trimmed of spaces and tabs, keep inner colons and may be empty.
  const TCase cases[] = {
      {"Content-Type: text/html\r\n", true, "Content-Type", "text/html"},
      {"Set-Cookie:  a=b; Path=/x \t\r\n", true, "Set-Cookie", "a=b; Path=/x"},
      {"Location: http://127.0.0.1:8/a?b=c:d\r\n", true, "Location", "http://127.0.0.1:8/a?b=c:d"},
      {"X-Empty:\r\n", true, "X-Empty", ""},
      {"HTTP/1.1 200 OK\r\n", false, "", ""},
      {"\r\n", false, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.m_Line);
    const auto header = ParseHeaderLine(c.m_Line);
    ASSERT_EQ(header.has_value(), c.m_IsHeader);
    if (header) {
      EXPECT_EQ(header->first, c.m_Name);
      EXPECT_EQ(header->second, c.m_Value);
    }
  }
}

}  // namespace
