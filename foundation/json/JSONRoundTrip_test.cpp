/*
 * Checks that writing and reading undo each other. Random trees from a fixed-seed generator are
 * serialised compact and pretty, must be printable ASCII, must parse back Equal to the original,
 * and pretty output must reproduce itself. Further tests pin exact round trips of edge-case
 * strings, date-times and floats, strings opening with a tab, and independence from the process
 * locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <random>

#include "foundation/json/JSON.h"
#include "foundation/json/JSONText.h"

namespace {

// Random trees from a fixed seed, with every kind of value the writer has to
// escape or format.
class TTreeGenerator {
 public:
  explicit TTreeGenerator(uint64_t seed) : m_Random(seed) {}

  // An array or object of up to 6 entries, nested up to depth levels.
  TJSONObjectPtr Container(int depth) {
    const bool array = Below(2) == 0;
    auto container = array ? TJSONObject::CreateArray() : TJSONObject::CreateObject();
    // Below(7) draws 0 to 6 entries, each built one level shallower.
    for (int i = Below(7); i > 0; --i) {
      if (array) {
        container->AddArrayItem(Value(depth - 1));
      } else {
        container->SetValue(Text(), Value(depth - 1));
      }
    }
    return container;
  }

 private:
  TJSONObjectPtr Value(int depth) {
    // At depth 0 only the seven leaf cases, empty containers included, can be drawn; above it two
    // of nine draws recurse, and the recursion ends because each Container passes depth - 1.
    switch (Below(depth > 0 ? 9 : 7)) {
      case 0:
        return TJSONObject::CreateNull();
      case 1:
        return TJSONObject::Create(Below(2) == 1);
      case 2:
        return TJSONObject::Create(Integer());
      case 3:
        return TJSONObject::CreateFloat(Float());
      case 4:
        return TJSONObject::Create(Text());
      case 5:
        return TJSONObject::CreateDateTime(DateTime());
      case 6:
        return Below(2) == 0 ? TJSONObject::CreateArray() : TJSONObject::CreateObject();
      default:
        return Container(depth);
    }
  }

  // Uniform over 0 .. limit - 1, so limit must be at least 1.
  int Below(int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(m_Random); }

  int64_t Integer() {
    static constexpr int64_t Edges[] = {0, -1, std::numeric_limits<int64_t>::min(),
                                        std::numeric_limits<int64_t>::max()};
    // One draw in four is an edge value; otherwise a random 64-bit pattern is shifted right by 0
    // to 62 bits, so both large and small magnitudes appear.
    return Below(4) == 0 ? Edges[Below(4)] : static_cast<int64_t>(m_Random()) >> Below(63);
  }

  double Float() {
    switch (Below(3)) {
      case 0: {  // any finite double, tiny and huge ones included
        double value;
        // Random bit patterns reach subnormals and extremes; infinities and NaNs are drawn again
        // because the writer has no JSON form for them.
        do {
          const uint64_t bits = m_Random();
          std::memcpy(&value, &bits, sizeof value);
        } while (!std::isfinite(value));
        return value;
      }
      case 1:
        return std::uniform_real_distribution<double>(-1e6, 1e6)(m_Random);
      default:
        // Multiples of 1/8 below 125 are exact in binary.
        return Below(1000) / 8.0;
    }
  }

  TDateTime DateTime() {
    // Whole milliseconds between year 0100 and 9999, as stored date-times are.
    const int64_t days = std::uniform_int_distribution<int64_t>(-657434, 2958465)(m_Random);
    return EncodeMilliseconds(days, Below(MSecsPerDay));
  }

  // Control characters, printable ASCII with the characters that need
  // escapes, and characters of every UTF-8 length, beyond the basic plane too.
  std::string Text() {
    std::string text;
    for (int i = Below(12); i > 0; --i) {
      switch (Below(6)) {
        case 0:
          // A control character below 0x20, or DEL.
          text += static_cast<char>(Below(2) == 0 ? Below(0x20) : 0x7F);
          break;
        case 1:
          text += "\"\\/"[Below(3)];
          break;
        case 2:
          AppendUtf8(text, 0x80 + Below(0x800 - 0x80));
          break;
        case 3: {
          char32_t c = 0x800 + Below(0x10000 - 0x800);
          // Code points in the surrogate block are moved up by 0x800 so the text stays well-formed
          // UTF-8.
          AppendUtf8(text, c >= 0xD800 && c <= 0xDFFF ? c + 0x800 : c);
          break;
        }
        case 4:
          AppendUtf8(text, 0x10000 + Below(0x110000 - 0x10000));
          break;
        default:
          text += static_cast<char>(' ' + Below(95));
      }
    }
    return text;
  }

  std::mt19937_64 m_Random;
};

// Line breaks pass only for the pretty layout; every other byte must be printable ASCII, so the
// writer must escape all control and non-ASCII characters.
bool IsPrintableAscii(const std::string& text, bool allowLineBreaks) {
  for (char c : text) {
    const bool lineBreak = c == '\r' || c == '\n';
    if (!(c >= ' ' && c <= '~') && !(allowLineBreaks && lineBreak)) {
      return false;
    }
  }
  return true;
}

TEST(JSONRoundTripTest, GeneratedTreesComeBackEqual) {
  TTreeGenerator generator(20240601);
  // The fixed seed gives the same 500 trees on every run; a failure prints the text that broke.
  for (int round = 0; round < 500; ++round) {
    TJSONObjectPtr tree = generator.Container(5);
    const std::string compact = tree->Serialize();
    const std::string pretty = tree->ToString(true);
    ASSERT_TRUE(IsPrintableAscii(compact, false)) << compact;
    ASSERT_TRUE(IsPrintableAscii(pretty, true)) << pretty;
    TJSONObjectPtr fromCompact = TJSONObject::Parse(compact);
    TJSONObjectPtr fromPretty = TJSONObject::Parse(pretty);
    ASSERT_TRUE(fromCompact->Equals(tree.get())) << compact << "\n" << fromCompact->Serialize();
    ASSERT_TRUE(fromPretty->Equals(tree.get())) << pretty;
    ASSERT_EQ(fromPretty->ToString(true), pretty);
    ASSERT_TRUE(tree->Clone()->Equals(tree.get()));
  }
}

TEST(JSONRoundTripTest, ScalarValuesSurviveExactly) {
  // The length argument keeps the embedded NUL and the text after it.
  const std::string texts[] = {std::string("nul\0inside", 10),         "\x01\x1F\x7F",
                               "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF",
                               "quote \" backslash \\ slash /",        "line\r\nbreak"};
  for (const std::string& text : texts) {
    EXPECT_EQ(TJSONObject::Parse(TJSONObject::Create(text)->Serialize())->AsString(), text);
  }
  const TDateTime dates[] = {0,
                             36526.5,
                             -1.25,
                             EncodeDateTime(2024, 2, 29, 23, 59, 59, 999),
                             EncodeDateTime(100, 1, 1, 0, 0, 0, 1),
                             EncodeDateTime(9999, 12, 31, 23, 59, 59, 999)};
  // 15 digits keep every millisecond of the years 100 to 9999.
  for (TDateTime date : dates) {
    // Compared after DecodeDateTime, so the decoded fields must match rather than every bit of the
    // double.
    const TDateTime back =
        TJSONObject::Parse(TJSONObject::CreateDateTime(date)->Serialize())->AsDateTime();
    EXPECT_EQ(DecodeDateTime(back), DecodeDateTime(date)) << date;
  }
  // Floats with at most 15 significant digits come back bit for bit.
  const double floats[] = {0.1, -2.5, 1.5e-5, 123456789012345.0, 1e300, 1e-300, 0.333333333333333};
  for (double value : floats) {
    EXPECT_EQ(TJSONObject::Parse(TJSONObject::CreateFloat(value)->Serialize())->AsFloat(), value);
  }
}

// A name typed with a leading tab must not turn into a date-time (or into a
// file that no longer reads) on its way through a file.
TEST(JSONRoundTripTest, AStringStartingWithATabComesBackAsTheString) {
  for (const char* text : {"\t5", "\tEvening", "\t"}) {
    auto value = TJSONObject::Parse(TJSONObject::Create(text)->Serialize());
    ASSERT_TRUE(value->IsString()) << text;
    EXPECT_EQ(value->AsString(), text);
  }
}

// A decimal comma in the process locale changes nothing.
TEST(JSONRoundTripTest, NumbersIgnoreTheLocale) {
  struct TCommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // The global C++ locale gets a comma decimal point; the locale owns the facet created with new.
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new TCommaDecimals));
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "es_ES.UTF-8", "fr_FR.UTF-8"}) {
    // setlocale returns null for a locale that is not installed; the first one found also changes
    // the C locale, and if none is, only the C++ locale differs.
    if (std::setlocale(LC_ALL, name) != nullptr) {
      break;
    }
  }
  auto value = TJSONObject::Parse(R"([1.5,"\t36526.25",1.5E-5])");
  const std::string text = value->Serialize();
  // Both locales are restored before the checks, so later tests run in the classic locale.
  std::locale::global(previous);
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(text, R"([1.5,"\t36526.25",1.5E-5])");
  EXPECT_EQ(value->GetArrayFloatNumber(0), 1.5);
  EXPECT_EQ(value->GetArrayDateTime(1), 36526.25);
}

}  // namespace
