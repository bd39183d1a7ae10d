#pragma once

#include <QDate>
#include <QString>

// The per-machine start record (program path, last start, database, user), kept in a small ini
// file in the user's configuration folder under the section "SoftWare\TFOMS\Vornak".
class StartRecord {
 public:
  // Default file: <config folder>/vornak/registry.ini.
  static QString defaultPath();
  explicit StartRecord(QString path = defaultPath());

  // Opens (creating folder and file as needed); false when it cannot be written.
  bool open();
  // Writes PATH, LastStart (day number since 30.12.1899, as the original stored it), DataBase
  // and, when given, UserName.
  bool write(const QString& programPath, const QDate& startDate, const QString& database,
             const QString* userName);

  static double dayNumber(const QDate& d);
  static constexpr const char* kSection = "SoftWare\\TFOMS\\Vornak";

 private:
  QString path_;
  bool open_ = false;
};
