#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TConfiguration;
class TResourceManager;
class TWebServer;

// The language of the pages, "language.code" of nodrix.cfg: each browser's
// own (0; a missing value, -1, means the same) or one language for everyone
// (its id: 1 English, 2 Spanish). The web server follows the stored choice
// from Load on, and a new one from the moment it is set.
//
// Threading: any thread; the configuration and the server guard themselves.
class TLanguageChoice {
 public:
  static constexpr const char* kConfigKey = "language.code";
  static constexpr int kBrowserLanguage = 0;

  TLanguageChoice(TWebServer& server, TConfiguration& config, std::string configPath,
                  const TResourceManager& resources);

  // Gives the stored choice to the server; one that names no language (or
  // is no number) counts as the browser's.
  void Load();
  // kBrowserLanguage or a language id.
  int Get() const;
  // The choice a form value names ("0", "1", "2"), or nothing.
  std::optional<int> Read(std::string_view text) const;
  // Stores a choice of Read and gives it to the server.
  void Set(int choice);

 private:
  bool IsLanguage(int64_t id) const;
  void Apply(int choice);

  TWebServer& m_Server;
  TConfiguration& m_Config;
  const std::string m_ConfigPath;
  const TResourceManager& m_Resources;
};
