/*
 * Tests the multipart parser by feeding bodies in one write or in pieces and comparing what it
 * ends with: the fields, the listed files with their bytes read back, and whether the termination
 * mark was reached. OutcomeOf gathers that result into a TOutcome, ParseInPieces drives one parser
 * through a given chunking, and ExpectSame compares two outcomes, so every split and chunk size
 * must give the same result as the whole body. The other tests cover malformed bodies and the
 * error that stays with the parser, the header line, field, file size and file count limits, the
 * file stream event with its temporary file fallback, and the virtual position and size.
 */
#include "webserver/parsing/MultipartMIMEStream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "foundation/io/FileErrors.h"
#include "tests/support/TempDir.h"
#include "webserver/parsing/MultipartTestSupport.h"

namespace {

using ::testing::ElementsAre;

// Copies from the stream's current read position to its end. The parser leaves a listed file at
// position 0, so the first call gives all its bytes; reading moves the position, so a second call
// on the same stream gives less.
std::string ReadAll(std::iostream& stream) {
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

// What a parser ended with, comparable across chunkings.
struct TOutcome {
  TFormParameters Fields;
  std::vector<TSampleFile> Files;
  bool Complete = false;
};

// Reads every listed file's stream to its end, so the parser's file streams are used up once this
// returns; call it once per parser.
TOutcome OutcomeOf(TMultipartMIMEStream& parser) {
  TOutcome outcome{parser.GetFields(), {}, parser.IsComplete()};
  for (int i = 0; i < parser.GetFileCount(); ++i) {
    TMultipartFile& file = parser.GetFile(i);
    outcome.Files.push_back(
        {file.GetName(), file.GetFilename(), file.GetContentType(), ReadAll(*file.GetStream())});
  }
  return outcome;
}

// Feeds the body in pieces of the given sizes (the last one repeats).
TOutcome ParseInPieces(const std::string& body, const std::vector<size_t>& sizes) {
  TMultipartMIMEStream parser(kSampleBoundary);
  size_t at = 0;
  for (size_t i = 0; at < body.size(); ++i) {
    // Piece i has sizes[i], or the last entry once i is past the list, cut to what is left.
    // Example: a 100-byte body with sizes {30, 100} is written as 30 and then 70 bytes.
    const size_t size = std::min(sizes[std::min(i, sizes.size() - 1)], body.size() - at);
    // Write reports the whole piece also when it only buffered it.
    EXPECT_EQ(parser.Write(body.substr(at, size)), size);
    at += size;
  }
  return OutcomeOf(parser);
}

TOutcome ExpectedSampleOutcome() {
  TOutcome expected;
  // Fields are expected in the order the body sends them; the empty field must still be listed,
  // with an empty value.
  expected.Fields = {{"title", SampleFieldUtf8()}, {"empty", ""}, {"count", "3"}};
  expected.Files = SampleFiles();
  expected.Complete = true;
  return expected;
}

void ExpectSame(const TOutcome& actual, const TOutcome& expected, const std::string& how) {
  // The file count is compared on its own so that a count mismatch is reported apart from the
  // content comparison.
  EXPECT_EQ(actual.Fields, expected.Fields) << how;
  EXPECT_EQ(actual.Files.size(), expected.Files.size()) << how;
  EXPECT_TRUE(actual.Files == expected.Files) << how;
  EXPECT_EQ(actual.Complete, expected.Complete) << how;
}

TEST(MultipartMIMEStreamTest, WholeBodyGivesFieldsAndFiles) {
  TMultipartMIMEStream parser(kSampleBoundary);
  const std::string body = SampleBody();
  EXPECT_EQ(parser.Write(body), body.size());

  ExpectSame(OutcomeOf(parser), ExpectedSampleOutcome(), "whole body");
  EXPECT_EQ(parser.GetValueCount(), 3);
  // Lookup ignores case: "COUNT" finds the field sent as "count".
  EXPECT_EQ(parser.GetFieldValue("COUNT"), "3");
  EXPECT_EQ(parser.GetFieldValue("missing"), "");
  EXPECT_EQ(parser.GetFile(1).GetFilename(), "photo.png");  // the Windows folder is gone
  EXPECT_EQ(parser.GetFile(1).GetSize(), static_cast<int64_t>(SampleFiles()[1].Content.size()));
  EXPECT_EQ(parser.GetWritten(), static_cast<int64_t>(body.size()));
  // Two files are listed, so index 2 is one past the end.
  EXPECT_THROW(parser.GetFile(2), EListError);
}

TEST(MultipartMIMEStreamTest, EverySplitIntoTwoWritesGivesTheSameResult) {
  const std::string body = SampleBody();
  const TOutcome expected = ExpectedSampleOutcome();
  // The second size is the whole body and gets cut to what is left, so each split gives exactly
  // two writes: split bytes, then the rest.
  for (size_t split = 1; split < body.size(); ++split) {
    ExpectSame(ParseInPieces(body, {split, body.size()}), expected,
               "split at " + std::to_string(split));
  }
}

TEST(MultipartMIMEStreamTest, EveryFixedChunkSizeGivesTheSameResult) {
  const std::string body = SampleBody();
  const TOutcome expected = ExpectedSampleOutcome();
  // Size 1 feeds byte by byte and puts every boundary, header line and CR LF across writes; the
  // largest size is the single-write case.
  for (size_t size = 1; size <= body.size(); ++size) {
    ExpectSame(ParseInPieces(body, {size}), expected, "chunks of " + std::to_string(size));
  }
}

TEST(MultipartMIMEStreamTest, FirstBoundarySplitAcrossTwoWrites) {
  const std::string body = SampleBody();
  TMultipartMIMEStream parser(kSampleBoundary);
  // ReadFirstBoundary waits until the boundary and two more bytes are there; the test expects the
  // first ten bytes to fall short of that, so the state stays msInitial.
  parser.Write(body.substr(0, 10));
  EXPECT_EQ(parser.GetState(), TMultipartStates::msInitial);
  parser.Write(body.substr(10));
  ExpectSame(OutcomeOf(parser), ExpectedSampleOutcome(), "boundary split");
}

TEST(MultipartMIMEStreamTest, EmptyBodyIsOnlyTheTerminationMark) {
  TMultipartMIMEStream parser("b");
  // "--b--" matches the termination mark in ReadFirstBoundary, which goes straight to msEnd;
  // SkipEndLine then takes the CR LF.
  parser.Write("--b--\r\n");
  EXPECT_TRUE(parser.IsComplete());
  EXPECT_EQ(parser.GetValueCount(), 0);
  EXPECT_EQ(parser.GetFileCount(), 0);
}

TEST(MultipartMIMEStreamTest, MissingBoundaryIsRefused) {
  // The constructor refuses an empty boundary before any data is written.
  EXPECT_THROW(TMultipartMIMEStream(""), EMultipartError);
}

struct TMalformedCase {
  const char* Description;
  std::string Body;
  std::string Message;
};

// The message of the EMultipartError that Write raises, or "" for none.
std::string WriteError(TMultipartMIMEStream& parser, const std::string& data) {
  try {
    parser.Write(data);
  } catch (const EMultipartError& e) {
    return e.what();
  }
  return "";
}

TEST(MultipartMIMEStreamTest, MalformedBodiesRaiseAndKeepRaising) {
  // One byte over kMaxMultipartHeaderLine. In the first long-line case CR LF is found past the
  // limit; in the second there is no CR LF and the pending bytes reach the limit plus two, past
  // the one byte kept for a pending CR.
  const std::string longLine(kMaxMultipartHeaderLine + 1, 'x');
  // The message prefixes "--" to m_Boundary, which already holds "--b", so it reads "----b".
  const TMalformedCase cases[] = {
      TMalformedCase{"preamble", "hello--b\r\n",
                     "Invalid Multipart content. Expected boundary: ----b"},
      TMalformedCase{"other boundary", "--c\r\nContent-Disposition: form-data\r\n",
                     "Invalid Multipart content. Expected boundary: ----b"},
      TMalformedCase{"three header lines",
                     "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n"
                     "Content-Type: text/plain\r\nX-Extra: 1\r\n\r\ndata\r\n--b--\r\n",
                     "Invalid Multipart content. Expected CRLF"},
      TMalformedCase{"garbage after a delimiter",
                     "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--bX\r\n",
                     "Invalid Multipart content. Expected CRLF"},
      TMalformedCase{"data after the termination mark",
                     "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--b--\r\n"
                     "more",
                     "Invalid Multipart content. Reached termination mark"},
      TMalformedCase{"header line too long", "--b\r\n" + longLine + "\r\n\r\n",
                     "Invalid Multipart content. Header line too long"},
      TMalformedCase{"header line without end", "--b\r\n" + longLine + "x",
                     "Invalid Multipart content. Header line too long"}};
  for (const TMalformedCase& c : cases) {
    TMultipartMIMEStream parser("b");
    EXPECT_EQ(WriteError(parser, c.Body), c.Message) << c.Description;
    // The parser stays failed: it neither accepts more data nor crashes.
    EXPECT_EQ(WriteError(parser, "--b\r\n"), c.Message) << c.Description;
    // No case gets a file part to its closing delimiter, so none is listed.
    EXPECT_EQ(parser.GetFileCount(), 0) << c.Description;
  }
}

TEST(MultipartMIMEStreamTest, LongestHeaderLineIsAccepted) {
  const std::string disposition = "Content-Disposition: form-data; name=\"f\"; x=\"";
  // The filler leaves room for the closing quote so the line is exactly at the limit;
  // ReadHeaderLine refuses only a line end past the limit.
  const std::string line =
      disposition + std::string(kMaxMultipartHeaderLine - disposition.size() - 1, 'y') + "\"";
  ASSERT_EQ(line.size(), kMaxMultipartHeaderLine);
  TMultipartMIMEStream parser("b");
  parser.Write("--b\r\n" + line + "\r\n\r\nvalue\r\n--b--\r\n");
  EXPECT_EQ(parser.GetFieldValue("f"), "value");
}

TEST(MultipartMIMEStreamTest, FieldBeyondItsLimitIsRefused) {
  TMultipartMIMEStream parser("b");
  parser.SetMaxFieldSize(16);
  parser.Write("--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n");
  // No delimiter comes, so ReadContent passes all but the five delimiter bytes, 95 of 100, to
  // AppendContent, which exceeds the 16-byte limit and fails.
  EXPECT_THROW(parser.Write(std::string(100, 'v')), EMultipartError);
}

TEST(MultipartMIMEStreamTest, TerminationMarkWithoutLineEndAndSplitLineEnd) {
  const std::string body = "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--b--";
  TMultipartMIMEStream parser("b");
  // The last part ends with the delimiter and "--", so the state becomes msEnd without any line
  // end.
  parser.Write(body);
  EXPECT_TRUE(parser.IsComplete());
  EXPECT_EQ(parser.GetFieldValue("f"), "v");
  // SkipEndLine keeps the matched CR LF bytes in m_EndLineMatched across writes, so CR and LF may
  // come apart; a second CR LF goes past the two allowed bytes and fails.
  parser.Write("\r");
  parser.Write("\n");
  EXPECT_THROW(parser.Write("\r\n"), EMultipartError);
}

TEST(MultipartMIMEStreamTest, TruncatedBodyListsNoUnfinishedFile) {
  const std::string body = SampleBody();
  // The cut lies before a file part's closing delimiter, so ClosePart never lists that file, while
  // the title field closed earlier is kept.
  const std::string cut = body.substr(0, body.find("line two"));
  TMultipartMIMEStream parser(kSampleBoundary);
  parser.Write(cut);
  EXPECT_FALSE(parser.IsComplete());
  EXPECT_EQ(parser.GetFileCount(), 0);
  EXPECT_EQ(parser.GetFieldValue("title"), SampleFieldUtf8());
}

TEST(MultipartMIMEStreamTest, PartsOtherThanFormDataAreDiscarded) {
  TMultipartMIMEStream parser("b");
  // Parts whose disposition is not form-data are parsed and then dropped in ClosePart; the third
  // part shows that the header name and type match regardless of case and the spaces around them.
  parser.Write(
      "--b\r\nContent-Disposition: attachment; name=\"a\"\r\n\r\nx\r\n"
      "--b\r\nContent-Disposition: attachment; filename=\"f.txt\"\r\nContent-Type: text/plain\r\n"
      "\r\ny\r\n"
      "--b\r\ncontent-disposition:  Form-Data ; name=\"k\"\r\n\r\nz\r\n--b--\r\n");
  EXPECT_EQ(parser.GetFileCount(), 0);
  ASSERT_EQ(parser.GetValueCount(), 1);
  EXPECT_EQ(parser.GetFieldValue("k"), "z");
}

TEST(MultipartMIMEStreamTest, NamesAndValuesAreValidUtf8AndQuotedSemicolonsStay) {
  TMultipartMIMEStream parser("b");
  parser.Write(
      "--b\r\nContent-Disposition: form-data; name=\"bad\xFF\"\r\n\r\nv\xC3\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"../a;b.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nq\r\n--b--\r\n");
  // Invalid UTF-8 in names and values comes back as the replacement character U+FFFD, EF BF BD.
  EXPECT_THAT(parser.GetFields(), ElementsAre(TFormParameter{"bad\xEF\xBF\xBD", "v\xEF\xBF\xBD"}));
  ASSERT_EQ(parser.GetFileCount(), 1);
  // The folder part is stripped, while the semicolon inside the quotes stays in the filename.
  EXPECT_EQ(parser.GetFile(0).GetFilename(), "a;b.txt");
}

class MultipartMaxFileSizeTest : public ::testing::Test {
 protected:
  // A file part with the given content followed by a field named "after", which shows whether
  // parsing went on past the file.
  static std::string Body(const std::string& content) {
    return "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n"
           "Content-Type: application/octet-stream\r\n\r\n" +
           content +
           "\r\n--b\r\nContent-Disposition: form-data; name=\"after\"\r\n\r\n1\r\n--b--\r\n";
  }
};

TEST_F(MultipartMaxFileSizeTest, FileOfTheMaximumSizeIsKept) {
  TMultipartMIMEStream parser("b");
  parser.SetMaxFileSize(10);
  // Ten bytes pass: AppendContent refuses only when the size would go beyond the maximum.
  parser.Write(Body("0123456789"));
  EXPECT_FALSE(parser.GetMaxFileSizeReached());
  ASSERT_EQ(parser.GetFileCount(), 1);
  EXPECT_EQ(parser.GetFile(0).GetSize(), 10);
  EXPECT_EQ(parser.GetFieldValue("after"), "1");
}

TEST_F(MultipartMaxFileSizeTest, LargerFileIsDroppedAndTheRestIgnored) {
  // The chunk sizes make the size overflow happen in different writes; each time the file is
  // dropped and Write still reports every byte.
  for (const size_t chunk : {size_t{1}, size_t{7}, size_t{1000}}) {
    TMultipartMIMEStream parser("b");
    parser.SetMaxFileSize(10);
    const std::string body = Body(std::string(500, 'z'));
    for (size_t at = 0; at < body.size(); at += chunk) {
      EXPECT_EQ(parser.Write(body.substr(at, chunk)), std::min(chunk, body.size() - at));
    }
    EXPECT_TRUE(parser.GetMaxFileSizeReached()) << chunk;
    EXPECT_EQ(parser.GetFileCount(), 0) << chunk;
    // Once the flag is set, Write only counts bytes and buffers nothing, so the "after" field is
    // never parsed.
    EXPECT_EQ(parser.GetValueCount(), 0) << chunk;
    // Write adds to the count before it checks the flag, so GetWritten covers the ignored bytes
    // too.
    EXPECT_EQ(parser.GetWritten(), static_cast<int64_t>(body.size())) << chunk;
  }
}

// Found by fuzzing: in one write the bad delimiter line was seen before the
// file's size, in small writes the size first.
TEST_F(MultipartMaxFileSizeTest, SizeIsCheckedBeforeTheLineAfterTheDelimiter) {
  const std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      std::string(50, 'z') + "\r\n--bX\r\n";
  // In one write ReadContent finds the delimiter, but AppendContent drops the 50-byte file first
  // and returns false, so the "X" after it is never checked; in single bytes the size is exceeded
  // before the delimiter arrives.
  for (const size_t chunk : {size_t{1}, body.size()}) {
    TMultipartMIMEStream parser("b");
    parser.SetMaxFileSize(10);
    for (size_t at = 0; at < body.size(); at += chunk) {
      EXPECT_NO_THROW(parser.Write(body.substr(at, chunk))) << chunk;
    }
    EXPECT_TRUE(parser.GetMaxFileSizeReached()) << chunk;
  }
}

TEST(MultipartMIMEStreamTest, FilePartsBeyondTheMaximumCountAreRefused) {
  TMultipartMIMEStream enough("b");
  enough.SetMaxFileCount(3);
  enough.Write(BodyWithFiles("b", 3));
  EXPECT_TRUE(enough.IsComplete());
  EXPECT_EQ(enough.GetFileCount(), 3);

  int opened = 0;
  TMultipartMIMEStream tooMany("b");
  tooMany.SetMaxFileCount(3);
  tooMany.SetOnCreateFileStream([&opened](TMultipartMIMEStream&) {
    ++opened;
    return std::make_unique<std::stringstream>();
  });
  try {
    tooMany.Write(BodyWithFiles("b", 4));
    FAIL() << "no exception";
  } catch (const EMultipartTooManyFiles& e) {
    EXPECT_STREQ(e.what(), "Invalid Multipart content. Too many files");
  }
  // OpenPart throws for the fourth file part before the event runs, so the counter stops at three.
  EXPECT_EQ(opened, 3) << "the fourth file is never opened";
  // The stored error is raised again, whatever is written next.
  EXPECT_THROW(tooMany.Write("more"), EMultipartTooManyFiles);
}

TEST(MultipartMIMEStreamTest, FileStreamComesFromTheEvent) {
  TMultipartMIMEStream parser(kSampleBoundary);
  std::vector<std::string> dispositions;
  parser.SetOnCreateFileStream([&](TMultipartMIMEStream& p) -> std::unique_ptr<std::iostream> {
    // The event runs once the part headers are complete, so it sees both header lines as received,
    // folder and all.
    dispositions.push_back(p.GetContentDisposition() + " | " + p.GetContentType());
    return std::make_unique<std::stringstream>();
  });
  parser.Write(SampleBody());
  ASSERT_EQ(parser.GetFileCount(), 2);
  // The stream the event returned is the one listed, positioned at its start.
  EXPECT_NE(dynamic_cast<std::stringstream*>(parser.GetFile(0).GetStream()), nullptr);
  EXPECT_EQ(ReadAll(*parser.GetFile(0).GetStream()), SampleFiles()[0].Content);
  EXPECT_THAT(dispositions,
              ElementsAre("Content-Disposition: form-data; name=\"upload\"; "
                          "filename=\"notes.txt\" | Content-Type: text/plain",
                          "Content-Disposition: form-data; name=\"picture\"; "
                          "filename=\"C:\\Users\\ana\\photo.png\" | Content-Type: image/png"));
  // CloseStream frees the stream, but GetSize keeps the byte count.
  parser.GetFile(0).CloseStream();
  EXPECT_EQ(parser.GetFile(0).GetStream(), nullptr);
  EXPECT_EQ(parser.GetFile(0).GetSize(), static_cast<int64_t>(SampleFiles()[0].Content.size()));
}

TEST(MultipartMIMEStreamTest, EventWithoutStreamFallsBackToATemporaryFile) {
  TMultipartMIMEStream parser(kSampleBoundary);
  // A nullptr from the event makes OpenPart create a TTempFileStream instead.
  parser.SetOnCreateFileStream([](TMultipartMIMEStream&) { return nullptr; });
  parser.Write(SampleBody());
  ExpectSame(OutcomeOf(parser), ExpectedSampleOutcome(), "event gives none");
}

TEST(MultipartMIMEStreamTest, TemporaryFileThatCannotBeCreatedIsReported) {
  TTempDir dir;
  const char* previous = getenv("TMPDIR");
  const std::string saved = previous ? previous : "";
  // The test expects creating the temporary file to fail with TMPDIR set to dir.File("missing").
  setenv("TMPDIR", dir.File("missing").c_str(), 1);
  TMultipartMIMEStream parser(kSampleBoundary);
  try {
    parser.Write(SampleBody());
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_STREQ(e.what(), "Unable to create temporary file");
  }
  // TMPDIR gets back its earlier value or is removed; the parser keeps its stored EFCreateError
  // either way.
  previous ? setenv("TMPDIR", saved.c_str(), 1) : unsetenv("TMPDIR");
  EXPECT_THROW(parser.Write("x"), EFCreateError);
}

TEST(MultipartMIMEStreamTest, ReadingIsRefusedAndSeekingIsVirtual) {
  TMultipartMIMEStream parser("b");
  char byte = 0;
  try {
    parser.Read(&byte, 1);
    FAIL() << "no error";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Reading from TMultipartMIMEStream not supported");
  }
  parser.Write("--b\r\n");
  // Write advances the virtual position and size by the bytes written. Seek then moves only the
  // position: -2 from 5 gives 3, and 1 past the end of 5 gives 6.
  EXPECT_EQ(parser.GetPosition(), 5);
  EXPECT_EQ(parser.GetSize(), 5);
  EXPECT_EQ(parser.Seek(-2, std::ios::cur), 3);
  EXPECT_EQ(parser.Seek(1, std::ios::end), 6);
  EXPECT_EQ(parser.Seek(0, std::ios::beg), 0);
  parser.SetSize(100);
  EXPECT_EQ(parser.GetSize(), 100);
  // SetSize replaced the size, but GetWritten still counts only what Write received.
  EXPECT_EQ(parser.GetWritten(), 5);
}

}  // namespace
