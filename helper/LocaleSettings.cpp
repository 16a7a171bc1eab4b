#include "helper/LocaleSettings.h"

#include <QLocale>
#include <QRegularExpression>

#include "foundation/i18n/DateTimeSettings.h"
#include "foundation/tempus/TimeFormatSettings.h"

int LanguageForLocale(const QLocale& locale) {
  return locale.language() == QLocale::Spanish ? 2 : 1;
}

namespace {

// The first character of a date format that is neither a field letter nor
// a quote; "/" when there is none.
char DateSeparatorOf(const QString& format) {
  for (const QChar c : format) {
    if (!c.isLetter() && c != '\'' && c.unicode() < 128) {
      return c.toLatin1();
    }
  }
  return '/';
}

}  // namespace

std::unique_ptr<TDateTimeSettings> DateTimeSettingsForLocale(const QLocale& locale) {
  TTimeFormatSettings system;
  const QString date = locale.dateFormat(QLocale::ShortFormat);
  system.ShortDateFormat = date.toStdString();
  system.DateSeparator = DateSeparatorOf(date);
  // Qt writes the AM/PM field as "AP", "ap", "A" or "a"; the settings know it
  // as "ampm".
  QString time = locale.timeFormat(QLocale::ShortFormat);
  time.replace(QRegularExpression("[Aa][Pp]?"), "ampm");
  system.ShortTimeFormat = time.toStdString();
  return TDateTimeSettings::CreateCurrent(system);
}
