/*
 * Tests the idle-source choice with fakes that count how often they are asked, and tests the
 * clamping and logind arithmetic with fixed numbers.
 */
#include "helper/IdleSource.h"

#include <gtest/gtest.h>

namespace {

// A source that answers with a fixed value, or not at all, and counts the
// questions.
class TFakeSource : public IIdleSource {
 public:
  TFakeSource(std::string name, std::optional<uint32_t> answer, int& asked)
      : m_Name(std::move(name)), m_Answer(answer), m_Asked(asked) {}
  std::string Name() const override { return m_Name; }
  // Every question is counted in the test's vector, whether or not there is an answer.
  std::optional<uint32_t> IdleMillis() override {
    ++m_Asked;
    return m_Answer;
  }

 private:
  std::string m_Name;
  std::optional<uint32_t> m_Answer;
  int& m_Asked;
};

TEST(IdleSourceTest, ChoosesTheFirstSourceThatAnswers) {
  struct TCase {
    const char* m_Name;
    std::vector<std::optional<uint32_t>> m_Answers;  // x11, mutter, logind
    std::string m_Expected;                          // "" for none
    std::vector<int> m_Asked;
  };
  // An answer of 0 is a valid idle time, so X11 answering 0 wins over later sources with larger
  // values.
  const std::vector<TCase> cases = {
      {"X11 works", {0u, 5u, 7u}, "x11", {1, 0, 0}},
      {"Wayland on GNOME", {std::nullopt, 0u, 7u}, "mutter", {1, 1, 0}},
      {"only logind", {std::nullopt, std::nullopt, 0u}, "logind", {1, 1, 1}},
      {"nothing", {std::nullopt, std::nullopt, std::nullopt}, "", {1, 1, 1}},
  };
  for (const TCase& c : cases) {
    // One counter per source, each passed by reference into its fake.
    std::vector<int> asked(3, 0);
    TIdleSources sources;
    const char* names[] = {"x11", "mutter", "logind"};
    for (int i = 0; i < 3; ++i) {
      sources.push_back(std::make_unique<TFakeSource>(names[i], c.m_Answers[i], asked[i]));
    }
    // The vector is moved in, so the chosen source is the only candidate that outlives the call.
    const std::unique_ptr<IIdleSource> chosen = ChooseIdleSource(std::move(sources));
    EXPECT_EQ(chosen ? chosen->Name() : "", c.m_Expected) << c.m_Name;
    EXPECT_EQ(asked, c.m_Asked) << c.m_Name << ": later sources are not asked";
  }
}

TEST(IdleSourceTest, LongIdleTimesAreClampedTo32Bits) {
  EXPECT_EQ(ClampIdleMillis(0), 0u);
  EXPECT_EQ(ClampIdleMillis(4294967295ull), 4294967295u);
  EXPECT_EQ(ClampIdleMillis(4294967296ull), 4294967295u) << "not wrapped round to 0";
  // 2^40 ms is far beyond 32 bits and still gives the maximum.
  EXPECT_EQ(ClampIdleMillis(1ull << 40), 4294967295u);
}

TEST(IdleSourceTest, IdleSinceHintArithmetic) {
  struct TCase {
    const char* m_Name;
    bool m_Hint;
    uint64_t m_Since;
    uint64_t m_Now;
    uint32_t m_Expected;
  };
  // Idle 89 s: (90,000,000 − 1,000,000) µs / 1000 = 89,000 ms. A 999 µs gap divides down to 0 ms.
  // 60 days are 5,184,000,000,000 µs, i.e. 5,184,000,000 ms, which is above 4,294,967,295 and so
  // is clamped.
  const std::vector<TCase> cases = {
      {"active session", false, 1'000'000, 90'000'000, 0},
      {"idle 89 s", true, 1'000'000, 90'000'000, 89'000},
      {"sub-millisecond rounds down", true, 1'000'000, 1'000'999, 0},
      {"hint in the future", true, 90'000'000, 1'000'000, 0},
      {"idle for 60 days", true, 0, 60ull * 86'400'000'000ull, 4294967295u},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(IdleFromSinceHint(c.m_Hint, c.m_Since, c.m_Now), c.m_Expected) << c.m_Name;
  }
}

}  // namespace
