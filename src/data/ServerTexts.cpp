/*
 * Maps Firebird server and client error texts to Russian explanations by searching for known
 * English fragments, ignoring case. meaningOf searches kMeanings in order, and all three public
 * functions use it: one gives the explanation, one tells whether the match marks a lost
 * connection, and one puts the explanation before the server's own text.
 */
#include "data/ServerTexts.h"

namespace firebird {
namespace {

// One entry of the table; lost is what connectionLost reports for a text that matches it.
struct Meaning {
  const char* pattern;  // a part of the server's text, letter case ignored
  const char* meaning;
  bool lost;
};

// The first pattern found decides: a lost connection before the network texts that may follow it.
constexpr Meaning kMeanings[] = {
    {"connection shutdown", "Связь с сервером базы данных потеряна: сервер остановлен или недоступен по сети.", true},
    {"Error writing data to the connection",
     "Связь с сервером базы данных потеряна: сервер остановлен или недоступен по сети.", true},
    {"Error reading data from the connection",
     "Связь с сервером базы данных потеряна: сервер остановлен или недоступен по сети.", true},
    {"connection lost to database",
     "Связь с сервером базы данных потеряна: сервер остановлен или недоступен по сети.", true},
    {"Unable to complete network request",
     "Сервер базы данных не отвечает. Проверьте имя сервера и порт в IBDBase (vornak.ini), что сервер Firebird "
     "запущен и что сеть до него доступна (порт 3050 открыт).",
     false},
    {"Your user name and password are not defined",
     "Сервер базы данных не принял имя пользователя и пароль. Проверьте IBUser и IBPassword в vornak.ini.", false},
    {"Database already opened with engine instance",
     "Файл базы данных уже открыт другим экземпляром Firebird (сервером или программой с другой папкой ядра). "
     "Откройте базу данных через тот же сервер (IBDBase вида сервер:путь) или закройте программу, которая ее держит.",
     false},
    {"I/O error during \"open\"",
     "Файл базы данных не открывается. Проверьте путь в IBDBase (vornak.ini): файл должен существовать, а у "
     "Firebird должны быть права на чтение и запись его.",
     false},
    {"I/O error",
     "Ошибка чтения или записи файла базы данных. Проверьте место на диске и права Firebird на файл базы данных.",
     false},
};

// The first match wins, so "I/O error during \"open\"" must stay before the bare "I/O error",
// which also matches those texts. Null when nothing matches.
const Meaning* meaningOf(const QString& text) {
  for (const Meaning& m : kMeanings)
    if (text.contains(QLatin1String(m.pattern), Qt::CaseInsensitive)) return &m;
  return nullptr;
}

}  // namespace

QString serverTextMeaning(const QString& text) {
  const Meaning* m = meaningOf(text);
  return m ? QString::fromUtf8(m->meaning) : QString();
}

// Only the first match counts: a text holding both "connection shutdown" and "Unable to complete
// network request" counts as lost.
bool connectionLost(const QString& text) {
  const Meaning* m = meaningOf(text);
  return m && m->lost;
}

// An unknown text comes back unchanged; a known one gives the meaning, a blank line, the caption,
// then the server's text.
QString explainServerText(const QString& text) {
  const QString meaning = serverTextMeaning(text);
  return meaning.isEmpty() ? text : meaning + QStringLiteral("\n\nСообщение сервера баз данных: ") + text;
}

}  // namespace firebird
