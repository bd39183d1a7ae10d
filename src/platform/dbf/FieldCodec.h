#pragma once

#include "platform/codepage/Codepage.h"
#include "platform/dbf/FieldLayout.h"
#include "platform/dbf/RowSet.h"

#include <QByteArray>
#include <QString>

// Field bytes to values and back; shared by the table reader and the local-SQL loader.
namespace dbf::codec {

struct Decoded {
  RowSet::Kind kind = RowSet::Kind::Null;
  qint64 i = 0;        // Int, Bool, Date (Julian day)
  double d = 0;        // Real
  const char* p = nullptr;  // Text: the raw bytes, trailing blanks removed
  int n = 0;
  int year = 0, month = 0, day = 0;  // Date
};

// False (with *why) when the bytes are no valid value of the field's type.
bool decode(const char* bytes, const FieldLayout& f, Decoded& out, QString* why);

// Writes the UTF-8 form of single-byte text to dst (room for 3 * n bytes); returns its length.
int utf8Into(char* dst, const char* p, int n, codepage::Page page);
// Appends the UTF-8 form of single-byte text.
void appendUtf8(QByteArray& dst, const char* p, int n, codepage::Page page);

// The bytes of a value for a field (exactly f.length bytes). False (with *why) when the value
// cannot be converted or does not fit.
bool encode(const QVariant& value, const FieldLayout& f, codepage::Page page, char* out, QString* why);

}  // namespace dbf::codec
