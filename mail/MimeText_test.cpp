/*
 * Tests the MIME text helpers: checks and stripping of header values, header encoding into
 * encoded-words, quoted-printable bodies, dates in the local zone, whole messages from
 * BuildMimeText, and new Message-ID stamps. Most tests are a table of cases run through one loop.
 * The encoders' output is checked by decoding it again and by splitting it into CRLF lines no
 * longer than 76 characters. TScopedTimeZone sets the local zone for one case, and HeaderOf and
 * BodyOf read a header value and the body back from built text.
 */
#include "mail/MimeText.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "mail/MailMessage.h"
#include "mail/MailTestSupport.h"
#include "tests/support/ScopedTimeZone.h"

namespace {

// Splits on CRLF only, so a lone CR or LF stays inside a line. The piece after the last CRLF is
// always added: "a\r\nb" gives {"a", "b"}, "a\r\n" gives {"a", ""} and "" gives {""}.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

TEST(MimeTextTest, HeaderValuesWithLineBreaksOrNulAreUnsafe) {
  struct TCase {
    std::string m_Value;
    bool m_Safe;
  };
  const TCase cases[] = {
      {"Nodrix Activated - Backup", true},
      {"Ñandú über alles", true},
      {"", true},
      {"x\r\nBcc: victim@example.org", false},
      {"x\nBcc: victim@example.org", false},
      {"x\rBcc: victim@example.org", false},
      {std::string("x\0y", 3), false},
  };
  // Besides the verdict on each value, stripping must always make a value pass. That includes the
  // NUL case, so StripLineBreaks must leave no NUL either.
  for (const TCase& c : cases) {
    EXPECT_EQ(IsSafeHeaderValue(c.m_Value), c.m_Safe) << c.m_Value;
    EXPECT_TRUE(IsSafeHeaderValue(StripLineBreaks(c.m_Value))) << c.m_Value;
  }
  // A CRLF pair, a lone LF and a lone CR are each removed, and nothing stands in for them.
  EXPECT_EQ(StripLineBreaks("a\r\nb\nc\rd"), "abcd");
}

// Short plain ASCII must come back unchanged. Text that already looks like an encoded-word, 120
// ASCII characters, accented text and a run of 120 bytes of multi-byte characters must each be
// encoded.
TEST(MimeTextTest, HeaderTextIsEncodedOnlyWhenItIsNotShortPlainAscii) {
  const std::string longAscii(120, 'x');
  const std::string spanish = "Nodrix activado - Interruptor de la oficina, acción: apagar ñandú";
  // Four-byte characters straddle every possible cut.
  std::string emoji;
  for (int i = 0; i < 30; ++i) {
    emoji += "\xF0\x9F\x94\x8C";
  }
  struct TCase {
    std::string m_Text;
    bool m_KeptAsIs;
  };
  const TCase cases[] = {
      {"Nodrix Activated - Backup", true},
      {"", true},
      {"=?UTF-8?B?looks encoded?=", false},
      {longAscii, false},
      {spanish, false},
      {emoji, false},
  };
  // An encoded case must decode back to the exact input, and each CRLF line must stay within 76
  // characters.
  for (const TCase& c : cases) {
    const std::string encoded = EncodeHeaderText(c.m_Text);
    if (c.m_KeptAsIs) {
      EXPECT_EQ(encoded, c.m_Text);
      continue;
    }
    EXPECT_EQ(DecodeEncodedWords(encoded), c.m_Text) << encoded;
    for (const std::string& line : LinesOf(encoded)) {
      EXPECT_LE(line.size(), 76U) << line;
      // Each encoded-word holds whole characters: it decodes on its own to
      // text that does not end inside a sequence.
      const std::string piece = DecodeEncodedWords(line);
      // An empty piece would mean an empty or trailing line, so the encoded text must not end with
      // a CRLF.
      ASSERT_FALSE(piece.empty());
      const auto last = static_cast<unsigned char>(piece.back());
      // Only a lead byte, whose top two bits are 11, fails here: ASCII (below 0x80) or a
      // continuation byte (10xxxxxx) may end a piece.
      EXPECT_TRUE(last < 0x80 || (last & 0xC0) == 0x80) << line;
    }
  }
}

// Each body is encoded, compared with the expected text when one is given, checked for line length
// and printable bytes, and decoded back.
TEST(MimeTextTest, QuotedPrintableKeepsLongLinesAndNonAsciiIntact) {
  struct TCase {
    std::string m_Body;
    std::string m_Encoded;  // empty: only the round trip is checked
  };
  // The cases cover "=" (always escaped as =3D), UTF-8 bytes escaped one by one, a space or tab
  // before a line end, the three line-end forms, a leading dot, a 300-byte line and 100 two-byte
  // characters, both longer than one line allows, and body lines that look like headers.
  const TCase cases[] = {
      {"Hi,", "Hi,"},
      {"a=b", "a=3Db"},
      {"Acción: Apagado", "Acci=C3=B3n: Apagado"},
      {"trailing \r\nnext", "trailing=20\r\nnext"},
      {"tab\t\nLF only\rCR only", "tab=09\r\nLF only\r\nCR only"},
      {".dot first", ".dot first"},
      {std::string(300, 'y'), ""},
      {[] {
         std::string text;
         for (int i = 0; i < 100; ++i) {
           text += "ñ";
         }
         return text;
       }(),
       ""},
      {"x\r\n\r\nDate: " + std::string(90, 'z') + " \r\n", ""},
  };
  for (const TCase& c : cases) {
    const std::string encoded = EncodeQuotedPrintable(c.m_Body);
    if (!c.m_Encoded.empty()) {
      EXPECT_EQ(encoded, c.m_Encoded);
    }
    for (const std::string& line : LinesOf(encoded)) {
      EXPECT_LE(line.size(), 76U) << line;
      for (unsigned char ch : line) {
        // Every encoded byte is a tab or printable ASCII (0x20 to 0x7E); CR and LF appear only as
        // the line ends LinesOf removed.
        EXPECT_TRUE(ch == '\t' || (ch >= 0x20 && ch < 0x7F)) << line;
      }
    }
    // Line ends become CRLF; everything else comes back byte for byte.
    std::string expected;
    for (size_t i = 0; i < c.m_Body.size(); ++i) {
      if (c.m_Body[i] == '\r' || c.m_Body[i] == '\n') {
        expected += "\r\n";
        // A CR followed by LF is one line end: it skips the LF. "a\rb\nc\r\nd" becomes
        // "a\r\nb\r\nc\r\nd".
        i += c.m_Body.compare(i, 2, "\r\n") == 0 ? 1 : 0;
      } else {
        expected += c.m_Body[i];
      }
    }
    EXPECT_EQ(DecodeQuotedPrintable(encoded), expected);
  }
}

// Each case sets the zone, then checks the weekday, the day, the time and the numeric offset. The
// Asia/Kolkata case shows that a half-hour offset keeps its minutes, +0530.
TEST(MimeTextTest, DateIsInRfc5322FormWithTheLocalOffset) {
  struct TCase {
    const char* m_Zone;
    std::time_t m_Time;
    const char* m_Text;
  };
  const TCase cases[] = {
      {"UTC", 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
      {"Europe/Madrid", 1781352309, "Sat, 13 Jun 2026 14:05:09 +0200"},
      {"America/New_York", 1767582245, "Sun, 04 Jan 2026 22:04:05 -0500"},
      {"Asia/Kolkata", 0, "Thu, 01 Jan 1970 05:30:00 +0530"},
  };
  for (const TCase& c : cases) {
    TScopedTimeZone zone(c.m_Zone);
    EXPECT_EQ(FormatRfc5322Date(c.m_Time), c.m_Text) << c.m_Zone;
  }
}

// The message carries a Bcc address, a recipient list with stray blanks and an empty entry, and a
// subject with a line break.
TEST(MimeTextTest, MessageHasTheHeadersAndNoInjectedOnes) {
  TMailMessage message;
  message.m_From = "nodrix@example.org";
  message.m_Recipient = " ana@example.org, ,luis@example.org ";
  message.m_CC = "eva@example.org";
  message.m_BCC = "hidden@example.org";
  message.m_Subject = "Nodrix activado - Copia\r\nBcc: victim@example.org";
  message.m_ContentBody = "Hola,\r\n\r\nAcción: Apagado";
  TScopedTimeZone zone("UTC");
  // The stamp's time 0 gives the Date header under UTC, and its id is the one expected inside
  // angle brackets in Message-ID.
  const std::string text = BuildMimeText(message, {0, "abc@example.org"});

  EXPECT_EQ(HeaderOf(text, "Date"), "Thu, 01 Jan 1970 00:00:00 +0000");
  EXPECT_EQ(HeaderOf(text, "From"), "nodrix@example.org");
  // Blanks around each address are trimmed and the empty entry between the commas is dropped.
  EXPECT_EQ(HeaderOf(text, "To"), "ana@example.org, luis@example.org");
  EXPECT_EQ(HeaderOf(text, "Cc"), "eva@example.org");
  EXPECT_EQ(HeaderOf(text, "Message-ID"), "<abc@example.org>");
  EXPECT_EQ(HeaderOf(text, "MIME-Version"), "1.0");
  EXPECT_EQ(HeaderOf(text, "Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(HeaderOf(text, "Content-Transfer-Encoding"), "quoted-printable");
  // The line break is removed before the subject is encoded, so the text after it stays in the
  // Subject and makes no header of its own.
  EXPECT_EQ(DecodeEncodedWords(HeaderOf(text, "Subject")),
            "Nodrix activado - CopiaBcc: victim@example.org");
  EXPECT_EQ(HeaderOf(text, "Bcc"), "");
  // The Bcc address appears nowhere in the text, neither as a header nor in the body.
  EXPECT_EQ(text.find("hidden@example.org"), std::string::npos);
  // The body's CRLFs survive quoted-printable encoding, so decoding gives the body back exactly.
  EXPECT_EQ(DecodeQuotedPrintable(BodyOf(text)), message.m_ContentBody);
}

// Two stamps for the same sender must differ, and the part before "@" must be 32 characters long.
TEST(MimeTextTest, NewStampsHaveUniqueIdsInTheSendersDomain) {
  const TMimeStamp first = NewMimeStamp("nodrix@mail.example.org");
  const TMimeStamp second = NewMimeStamp("nodrix@mail.example.org");
  EXPECT_NE(first.m_MessageId, second.m_MessageId);
  EXPECT_TRUE(first.m_MessageId.ends_with("@mail.example.org")) << first.m_MessageId;
  EXPECT_EQ(first.m_MessageId.find('@'), 32U);
  // A sender that is no plain address gives no domain of its own.
  EXPECT_TRUE(NewMimeStamp("nobody").m_MessageId.ends_with("@localhost"));
  // A domain with a space or ">" counts as no domain, just like a sender with no "@".
  EXPECT_TRUE(NewMimeStamp("x@bad domain>").m_MessageId.ends_with("@localhost"));
}

}  // namespace
