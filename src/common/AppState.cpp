/*
 * Builds the version texts shown in the window caption and in acts from one version string and the
 * program file's date, and holds the fixed list of payment kind names.
 */
#include "common/AppState.h"

#include "common/Dates.h"

#include <QStringList>

VersionTexts MakeVersionTexts(const QString& versionText, const QDate& fileDate) {
  const QString date = DateText(fileDate);
  VersionTexts t;
  t.VersionText = versionText;
  t.Caption = QStringLiteral(" (v.") + versionText + QStringLiteral(" от ") + date + QStringLiteral(" )");
  t.ReportVersionLine =
      QStringLiteral("Версия Vornak, на которой сформирован данный отчет: v.") + versionText + QStringLiteral(" от ") + date;
  t.ShortVersionLine = QStringLiteral("Vornak v.") + versionText + QStringLiteral(" от ") + date;
  return t;
}

const QStringList& PaymentKindNames() {
  // Built once on first call. The order matters, since codes are position plus one and UslOkFor
  // relies on positions 0, 5 and 6.
  static const QStringList names = {QStringLiteral("ОМС"),          QStringLiteral("бюджет"), QStringLiteral("платные услуги"),
                                    QStringLiteral("ДМС"),          QStringLiteral("другое"), QStringLiteral("ВМП"),
                                    QStringLiteral("Реабилитация")};
  return names;
}
