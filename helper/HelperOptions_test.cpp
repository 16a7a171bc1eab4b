/*
 * Table tests for the command-line helpers. Each ParseHelperOptions case gives the arguments and
 * the expected outcome. The info-text cases expect --version or --help wherever they stand. The
 * port cases write a port file into a fresh temporary folder to check the order: option, then
 * file, then default.
 */
#include "helper/HelperOptions.h"

#include <gtest/gtest.h>

#include "foundation/misc/Diagnostics.h"
#include "tests/support/TempDir.h"

namespace {

// One command line and the outcome expected; the options are compared only when m_Ok is true.
struct TParseCase {
  std::vector<std::string> m_Args;
  bool m_Ok;
  bool m_Open;
  std::optional<int> m_Port;
  std::string m_RuntimeDir;
};

TEST(HelperOptionsTest, ParsesTheCommandLine) {
  const std::vector<TParseCase> cases = {
      {{}, true, false, std::nullopt, "/run/nodrix"},
      {{"/open"}, true, true, std::nullopt, "/run/nodrix"},
      {{"--port", "9000", "/open"}, true, false, 9000, "/run/nodrix"},  // "/open" only first
      {{"--port", "9000", "--open"}, true, true, 9000, "/run/nodrix"},
      {{"--runtime-dir", "/tmp/x", "--whatever"}, true, false, std::nullopt, "/tmp/x"},
      {{"--port"}, false, false, std::nullopt, "/run/nodrix"},
      {{"--port", "0"}, false, false, std::nullopt, "/run/nodrix"},
      {{"--port", "65536"}, false, false, std::nullopt, "/run/nodrix"},
      {{"--port", "12ab"}, false, false, std::nullopt, "/run/nodrix"},
      {{"--runtime-dir"}, false, false, std::nullopt, "/run/nodrix"},
  };
  for (const TParseCase& c : cases) {
    // The arguments in brackets, e.g. [--port][9000], so a failing case can be told apart in the
    // output.
    std::string described;
    for (const std::string& arg : c.m_Args) {
      described += "[" + arg + "]";
    }
    THelperOptions options;
    std::string error;
    EXPECT_EQ(ParseHelperOptions(c.m_Args, options, error), c.m_Ok) << described;
    // An error text is written exactly when parsing fails.
    EXPECT_EQ(error.empty(), c.m_Ok) << described << ": " << error;
    if (c.m_Ok) {
      EXPECT_EQ(options.m_Open, c.m_Open) << described;
      EXPECT_EQ(options.m_Port, c.m_Port) << described;
      EXPECT_EQ(options.m_RuntimeDir, c.m_RuntimeDir) << described;
    }
  }
}

// --version and --help answer wherever they stand; anything else runs the helper.
TEST(HelperOptionsTest, VersionAndHelpAnswerInsteadOfRunning) {
  // Built the same way as in HelperInfoText, so the test holds for any build version.
  const std::string version = "NodrixHelper " + TDiagnostics::GetBuildVersion() + "\n";
  // "version" without dashes is an ordinary argument, so that case yields no text.
  const struct {
    std::vector<std::string> m_Args;
    std::optional<std::string> m_Text;
  } cases[] = {
      {{"--version"}, version},
      {{"--port", "9000", "--version"}, version},
      {{"--help"}, HelperUsageText()},
      {{"-h"}, HelperUsageText()},
      {{}, std::nullopt},
      {{"/open", "--port", "9000"}, std::nullopt},
      {{"version"}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HelperInfoText(c.m_Args), c.m_Text) << ::testing::PrintToString(c.m_Args);
  }
}

// --port wins over the runtime folder's file, which wins over the default;
// a file that holds no port number counts as missing.
TEST(HelperOptionsTest, DiscoversThePortInOrder) {
  struct TCase {
    const char* m_Name;
    std::optional<int> m_Option;
    std::optional<std::string> m_File;
    int m_Expected;
  };
  // 2388 is kDefaultServicePort; "port=5000" and "70000" fail ParsePort, so they fall back to it
  // just like an empty or missing file.
  const std::vector<TCase> cases = {
      {"option over file", 4000, "5000\n", 4000},
      {"file", std::nullopt, "5000\n", 5000},
      {"file with blanks", std::nullopt, "  5001 ", 5001},
      {"no file", std::nullopt, std::nullopt, 2388},
      {"empty file", std::nullopt, "", 2388},
      {"garbage", std::nullopt, "port=5000", 2388},
      {"out of range", std::nullopt, "70000", 2388},
  };
  for (const TCase& c : cases) {
    // A new folder for each case, so one case's port file never carries over into the next.
    TTempDir runtime;
    if (c.m_File) {
      WriteFileText(runtime.File("port"), *c.m_File);
    }
    THelperOptions options;
    options.m_Port = c.m_Option;
    options.m_RuntimeDir = runtime.Path();
    EXPECT_EQ(DiscoverServicePort(options), c.m_Expected) << c.m_Name;
  }
}

}  // namespace
