#pragma once

#include <QString>
#include <QStringList>

// What "Сохранить" of the act viewer offers: the file copied from the act's folder and the
// dialog's filter and default suffix.
struct ActSaveOffer {
  QString name;           // file name in the act's folder, also suggested to the user
  QString filter;         // file dialog filter
  QString defaultSuffix;  // appended when the chosen name has none ("rar"), else empty
  bool rar = false;
};

// The text act itself, or with offerRar the archive beside it: the name up to its first point + "rar".
ActSaveOffer ActSaveOfferFor(const QString& actPath, bool offerRar);

// The chosen file name with the default suffix added when it has none.
QString WithDefaultSuffix(const QString& fileName, const QString& suffix);

// Copies source to target, replacing an existing target only once the copy is complete (the old
// file stays when anything fails). False with *error set.
bool CopyActFile(const QString& source, const QString& target, QString* error);

// Packs files into a RAR archive with the archiver program (setting ArchiverPath): runs
// "<archiver> a -ep -y <archive> <files...>" and waits for it. False with *error set when the
// program is missing, fails to run, exits with a non-zero code or leaves no archive.
bool CreateRarArchive(const QString& archiver, const QString& archive, const QStringList& files, QString* error);
