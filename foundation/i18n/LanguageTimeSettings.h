#pragma once

#include <memory>
#include <vector>

#include "foundation/i18n/DateTimeSettings.h"

class TResourceManager;

// How readers of each language expect dates and times: the pages write
// them in the notation of the request's language, whatever notation the
// computer's users chose for their desktops. English is the United States'
// (12/31/2026, 10:30 PM), Spanish day first on a 24-hour clock (31/12/2026,
// 22:30); each language's row "time.settings" of the language table says
// which.
//
// Threading: filled when created and only read afterwards.
class TLanguageTimeSettings {
 public:
  // Raises EResNotFound when a language lacks the row and JSONException when
  // the row is no JSON object of the settings' form.
  explicit TLanguageTimeSettings(const TResourceManager& resources);

  // The notation of a language; an unknown id gets the first language's.
  const TDateTimeSettings& ForLanguage(int languageId) const;

 private:
  std::vector<std::unique_ptr<TDateTimeSettings>> m_Settings;  // position = language id - 1
};
