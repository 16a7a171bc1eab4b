#pragma once

#include <memory>

class QLocale;
class TDateTimeSettings;

// The language of the helper's texts: 2 (Spanish) when the user's language
// is Spanish, else 1 (English).
int LanguageForLocale(const QLocale& locale);

// The user's date order, date separator and clock, read from the short date
// and time formats of the locale.
std::unique_ptr<TDateTimeSettings> DateTimeSettingsForLocale(const QLocale& locale);
