/*
 * Tests boundary extraction, Content-Disposition parsing and the small header helpers against
 * tables of values. The tables include mixed case, quoting, missing parameters and malformed
 * input.
 */
#include "webserver/parsing/MultipartHeaders.h"

#include <gtest/gtest.h>

namespace {

TEST(MultipartHeadersTest, BoundaryOfMultipartFormDataOnly) {
  // A quoted boundary may hold ";" and spaces because the split skips ";" inside quotes. An empty
  // or missing boundary, and any media type other than multipart/form-data, all give "".
  const struct {
    const char* ContentType;
    const char* Boundary;
  } cases[] = {
      {"multipart/form-data; boundary=----WebKitFormBoundaryAbc", "----WebKitFormBoundaryAbc"},
      {"MULTIPART/FORM-DATA;BOUNDARY=abc", "abc"},
      {"multipart/form-data; boundary=\"a;b c\"; charset=utf-8", "a;b c"},
      {"multipart/form-data; charset=utf-8; boundary= xyz ", "xyz"},
      {"multipart/form-data; boundary=", ""},
      {"multipart/form-data", ""},
      {"multipart/mixed; boundary=abc", ""},
      {"text/plain; boundary=abc", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractMultipartBoundary(c.ContentType), c.Boundary) << c.ContentType;
  }
}

TEST(MultipartHeadersTest, ContentDispositionParameters) {
  // Cases cover a quoted ";" in a filename and a Windows path kept with its backslashes. They also
  // cover an unclosed quote running to the end, the first of two names winning, and a filename
  // read even when the type is not form-data.
  const struct {
    const char* Value;
    bool IsFormData;
    const char* Name;
    bool HasFilename;
    const char* Filename;
  } cases[] = {
      {"form-data; name=\"title\"", true, "title", false, ""},
      {" Form-Data ;NAME=t; FileName=\"a;b.txt\"", true, "t", true, "a;b.txt"},
      {"form-data; name=\"f\"; filename=\"\"", true, "f", true, ""},
      {"form-data; name=\"f\"; filename=\"C:\\dir\\x.png\"", true, "f", true, "C:\\dir\\x.png"},
      {"form-data; name=\"unclosed", true, "unclosed", false, ""},
      {"form-data; name=\"first\"; name=\"second\"", true, "first", false, ""},
      {"attachment; filename=a", false, "", true, "a"},
      {"", false, "", false, ""},
      {";;;==", false, "", false, ""},
  };
  for (const auto& c : cases) {
    const TContentDisposition d = ParseContentDisposition(c.Value);
    EXPECT_EQ(d.IsFormData, c.IsFormData) << c.Value;
    EXPECT_EQ(d.Name, c.Name) << c.Value;
    EXPECT_EQ(d.HasFilename, c.HasFilename) << c.Value;
    EXPECT_EQ(d.Filename, c.Filename) << c.Value;
  }
}

TEST(MultipartHeadersTest, HeaderValuesAndFileNames) {
  EXPECT_EQ(HeaderLineValue("Content-Type:  image/png "), "image/png");
  EXPECT_EQ(HeaderLineValue("no colon here"), "no colon here");
  // Only the first colon splits, so a value may hold further colons.
  EXPECT_EQ(HeaderLineValue("a: b: c"), "b: c");
  EXPECT_EQ(FileNameWithoutFolder("C:\\Users\\ana\\photo.png"), "photo.png");
  // Relative steps vanish with the folder part, but the result is still a name chosen by the
  // client.
  EXPECT_EQ(FileNameWithoutFolder("../../etc/passwd"), "passwd");
  EXPECT_EQ(FileNameWithoutFolder("dir/"), "");
  EXPECT_EQ(FileNameWithoutFolder("plain.txt"), "plain.txt");
}

}  // namespace
