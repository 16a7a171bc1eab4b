/*
 * Tests the buffered multipart parser on complete, oddly formatted and broken bodies. It checks
 * the files kept, the content types accepted, the trace messages and both limits. Helpers read
 * every file back through the public accessors, so each case compares whole names, types and
 * contents.
 */
#include "webserver/parsing/HttpRequestMultipartMIME.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "foundation/logging/Logger.h"
#include "tests/support/CapturingLogHandler.h"
#include "webserver/parsing/MultipartHeaders.h"
#include "webserver/parsing/MultipartTestSupport.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// Reads from the stream's current position, which the parser leaves at 0.
std::string ReadAll(std::iostream& stream) {
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

std::vector<TSampleFile> FilesOf(const THttpRequestMultipartMIME& parser) {
  std::vector<TSampleFile> files;
  for (int i = 0; i < parser.GetFileCount(); ++i) {
    // The first TSampleFile field is left empty; ExpectFiles compares only the other three.
    files.push_back(
        {"", parser.GetFileName(i), parser.GetContentType(i), ReadAll(parser.GetFileData(i))});
  }
  return files;
}

void ExpectFiles(const THttpRequestMultipartMIME& parser,
                 const std::vector<TSampleFile>& expected) {
  const std::vector<TSampleFile> files = FilesOf(parser);
  ASSERT_EQ(files.size(), expected.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].Filename, expected[i].Filename) << i;
    EXPECT_EQ(files[i].ContentType, expected[i].ContentType) << i;
    EXPECT_EQ(files[i].Content, expected[i].Content) << i;
  }
}

TEST(HttpRequestMultipartMIMETest, SampleBodyGivesItsFilesAndSkipsFields) {
  std::stringstream body(SampleBody());
  // Leaving the stream at its end shows that the constructor rewinds it.
  body.seekg(0, std::ios::end);  // the parser reads from the start whatever the position
  THttpRequestMultipartMIME parser(body, SampleContentType());
  ExpectFiles(parser, SampleFiles());
  // Index 2 is expected to be out of range and must raise EListError rather than return data.
  EXPECT_THROW(parser.GetFileName(2), EListError);
}

TEST(HttpRequestMultipartMIMETest, FilesLargerThanOneCopyBlock) {
  std::string content;
  // Builds over 50000 bytes, several times the 10240-byte copy block. Every row ends in "\r\n--",
  // which is nearly the delimiter "\r\n--b", so the content must come back whole across block
  // edges.
  for (int i = 0; content.size() < 50000; ++i) {
    content += "row " + std::to_string(i) + "\r\n--";
  }
  std::stringstream body(
      "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\n" +
      content + "\r\n--b--\r\n");
  THttpRequestMultipartMIME parser(body, "multipart/form-data; boundary=b");
  ExpectFiles(parser, {{"", "big.txt", "text/plain", content}});
}

struct TContentTypeCase {
  const char* ContentType;
  int Files;
};

TEST(HttpRequestMultipartMIMETest, ParsesOnlyMultipartFormDataWithABoundary) {
  // The media type matches in any case and with spaces, a quoted boundary is unquoted, and extra
  // parameters are ignored. A missing or empty boundary, or any other type, gives no files from
  // the same body.
  const TContentTypeCase cases[] = {TContentTypeCase{"multipart/form-data; boundary=b", 1},
                                    TContentTypeCase{" Multipart/Form-Data ;boundary=\"b\"", 1},
                                    TContentTypeCase{"multipart/form-data; boundary=b; x=1", 1},
                                    TContentTypeCase{"multipart/form-data", 0},
                                    TContentTypeCase{"multipart/form-data; boundary=", 0},
                                    TContentTypeCase{"multipart/mixed; boundary=b", 0},
                                    TContentTypeCase{"application/x-www-form-urlencoded", 0},
                                    TContentTypeCase{"", 0}};
  for (const TContentTypeCase& c : cases) {
    std::stringstream body(
        "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n\r\nA\r\n"
        "--b--\r\n");
    THttpRequestMultipartMIME parser(body, c.ContentType);
    EXPECT_EQ(parser.GetFileCount(), c.Files) << c.ContentType;
  }
}

TEST(HttpRequestMultipartMIMETest, TracesHeadersFilesAndBoundaries) {
  TLogger& logger = *TLogger::GetLogger("http", true);
  TScopedCapture capture(logger);
  std::stringstream body(
      "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nABC\r\n--b--\r\n");
  THttpRequestMultipartMIME parser(body, "multipart/form-data; boundary=b");
  const auto messages = capture.Handler().Messages();
  EXPECT_THAT(messages,
              Contains("[content-disposition] -> [form-data; name=\"f\"; filename=\"a.txt\"]"));
  EXPECT_THAT(messages, Contains("[content-type] -> [text/plain]"));
  // "3bytes" without a space is the exact format ParsePart writes.
  EXPECT_THAT(messages, Contains("Multipart file: a.txt, text/plain, 3bytes"));
  EXPECT_THAT(messages, Contains("boundary found: --b"));
  EXPECT_THAT(messages, Contains("boundary end mark found: --b--"));
  // Size 0 is the empty piece before the first delimiter.
  EXPECT_THAT(messages, Contains("Data read size: 0"));
}

struct TBrokenBodyCase {
  const char* Description;
  std::string Body;
  std::vector<std::string> FileNames;
};

TEST(HttpRequestMultipartMIMETest, BrokenBodiesKeepWhatIsWhole) {
  // With no blank line after the headers, no file is kept. Content cut off before any closing
  // delimiter is kept as it is. After a last "--b" without the "--" mark, the final piece holds
  // only CR LF and adds nothing. The preamble is dropped, bare LF line ends work and the folder
  // "/tmp/x/" is removed. An attachment disposition is not form-data.
  const TBrokenBodyCase cases[] = {
      TBrokenBodyCase{"empty", "", {}},
      TBrokenBodyCase{"no delimiter", "just text", {}},
      TBrokenBodyCase{"headers without end",
                      "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"",
                      {}},
      TBrokenBodyCase{"truncated content",
                      "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n\r\nAB",
                      {"a"}},
      TBrokenBodyCase{"no termination mark",
                      "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n\r\n"
                      "A\r\n--b\r\n",
                      {"a"}},
      TBrokenBodyCase{"preamble and bare line feeds",
                      "preamble\r\n--b\nContent-Disposition: form-data; name=\"f\"; "
                      "filename=\"/tmp/x/a\"\n\nA\r\n--b--",
                      {"a"}},
      TBrokenBodyCase{"not form-data",
                      "--b\r\nContent-Disposition: attachment; filename=\"a\"\r\n\r\nA\r\n--b--",
                      {}}};
  for (const TBrokenBodyCase& c : cases) {
    std::stringstream body(c.Body);
    THttpRequestMultipartMIME parser(body, "multipart/form-data; boundary=b");
    std::vector<std::string> names;
    for (int i = 0; i < parser.GetFileCount(); ++i) {
      names.push_back(parser.GetFileName(i));
    }
    EXPECT_EQ(names, c.FileNames) << c.Description;
  }
}

TEST(HttpRequestMultipartMIMETest, FilesBeyondTheMaximumCountAreRefused) {
  // With a maximum of 3, three files pass and a fourth raises EMultipartTooManyFiles; the default
  // of 0 sets no limit.
  std::stringstream three(BodyWithFiles("b", 3));
  EXPECT_EQ(THttpRequestMultipartMIME(three, "multipart/form-data; boundary=b", 3).GetFileCount(),
            3);
  std::stringstream four(BodyWithFiles("b", 4));
  EXPECT_THROW(THttpRequestMultipartMIME(four, "multipart/form-data; boundary=b", 3),
               EMultipartTooManyFiles);
  std::stringstream unlimited(BodyWithFiles("b", 4));
  EXPECT_EQ(THttpRequestMultipartMIME(unlimited, "multipart/form-data; boundary=b").GetFileCount(),
            4);
}

TEST(HttpRequestMultipartMIMETest, HeaderLineTooLongIsRefused) {
  std::stringstream body("--b\r\nX-Long: " + std::string(kMaxMultipartHeaderLine, 'x') +
                         "\r\n\r\nA\r\n--b--\r\n");
  try {
    THttpRequestMultipartMIME parser(body, "multipart/form-data; boundary=b");
    FAIL() << "no error";
  } catch (const EMultipartError& e) {
    EXPECT_STREQ(e.what(), "Invalid Multipart content. Header line too long");
  }
}

}  // namespace
