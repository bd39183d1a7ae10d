#pragma once

#include <QString>

// The database server's and client library's own texts (English) told to the operator in Russian.
namespace firebird {

// What a known server or client text means and what to check, as a Russian sentence; empty for
// any other text.
QString serverTextMeaning(const QString& text);

// Whether the text tells that the connection to the server was lost while working.
bool connectionLost(const QString& text);

// The text for a message: its meaning first and the server's own text after it; the text as it
// stands when its meaning is not known.
QString explainServerText(const QString& text);

}  // namespace firebird
