/*
 * Writes a statement's input values into a row image in the form QtSql's Firebird driver would
 * give them, and wraps the client library calls around that. Prepare allocates and prepares the
 * statement, and DescribedInput turns its input descriptor into an InputFormat whose layOut places
 * each value and null indicator. encode then fills one row's image per call against that format,
 * mapping Windows-1251 text through win1251Codes and scaled numbers through integer(). failureText
 * words the client's status vector for Prepare and for any caller that gets a failing status.
 */
#include "data/InputMessage.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "platform/codepage/Codepage.h"

namespace firebird {
namespace {

// The Windows-1251 code of every character the page has (0 for none but U+0000).
const std::array<unsigned char, 0x10000>& win1251Codes() {
  // Built once on first use by decoding each byte 1..255 through the page; codes with no byte keep
  // 0, and if two bytes decode to one code the later byte wins.
  static const std::array<unsigned char, 0x10000> codes = [] {
    std::array<unsigned char, 0x10000> c{};
    for (int b = 1; b < 0x100; ++b) {
      const char byte = char(b);
      const char16_t u = codepage::decode(&byte, 1, codepage::Page::Cp1251).at(0).unicode();
      // Bytes the page leaves undefined decode to U+FFFD and are not recorded, so U+FFFD itself
      // never maps to a byte.
      if (u != 0xFFFD) c[u] = static_cast<unsigned char>(b);
    }
    return c;
  }();
  return codes;
}

// Whether QtSql's driver writes the value as a null: a null variant, or a null text, byte array,
// date or identifier, an invalid time or date and time.
bool writtenAsNull(const QVariant& v) {
  if (v.isNull()) return true;
  switch (v.typeId()) {
    // Each case reads the payload in place by its exact type; a value of any other type is never
    // taken as null.
    case QMetaType::QString: return static_cast<const QString*>(v.constData())->isNull();
    case QMetaType::QByteArray: return static_cast<const QByteArray*>(v.constData())->isNull();
    case QMetaType::QDate: return static_cast<const QDate*>(v.constData())->isNull();
    case QMetaType::QTime: return !static_cast<const QTime*>(v.constData())->isValid();
    case QMetaType::QDateTime: return !static_cast<const QDateTime*>(v.constData())->isValid();
    case QMetaType::QUuid: return static_cast<const QUuid*>(v.constData())->isNull();
    default: return false;
  }
}

// The integer of a value for a column of type T, as QtSql's driver converts it; nothing when it
// does not fit (where the driver would write another number).
template <typename T>
std::optional<T> integer(const QVariant& v, short scale) {
  // A negative scale moves the decimal point: the value is multiplied by 10^-scale and rounded
  // half up, e.g. 1.25 with scale -1 gives floor(12.5 + 0.5) = 13.
  if (scale < 0) {
    const double d = std::floor(0.5 + v.toDouble() * std::pow(10.0, scale * -1));
    // Accepts min <= d < -min, i.e. -32768..32767 for short; a NaN fails both comparisons and so
    // gives nothing.
    if (!(d >= double(std::numeric_limits<T>::min()) && d < -double(std::numeric_limits<T>::min()))) return {};
    return T(d);
  }
  // An 8-byte column takes toLongLong() as it is, with no range check.
  if constexpr (sizeof(T) == 8) {
    return v.toLongLong();
  } else {
    // The range is checked on the 64-bit conversion before the narrower one is taken.
    const qint64 wide = v.toLongLong();
    if (wide < std::numeric_limits<T>::min() || wide > std::numeric_limits<T>::max()) return {};
    return T(v.toInt());
  }
}

template <typename T>
void put(char* d, T value) {
  // Copied byte by byte, so d need not be aligned for T.
  std::memcpy(d, &value, sizeof value);
}

const QDate& baseDate() {
  static const QDate base(1858, 11, 17);
  return base;
}

}  // namespace

Sqlda newSqlda(int n) {
  // Zero-filled, with room for at least one variable even when n is 0; sqln still records n.
  Sqlda da(static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(std::max(n, 1)))));
  if (!da) throw std::bad_alloc();
  da->version = SQLDA_VERSION1;
  da->sqln = short(n);
  return da;
}

// fb_interpret advances p through the status vector, one message per call, until it returns 0.
QString failureText(const ISC_STATUS* status, const char* doing) {
  QString out;
  char buf[512];
  const ISC_STATUS* p = status;
  while (fb_interpret(buf, sizeof buf, &p)) {
    if (!out.isEmpty()) out += QLatin1String(" - ");
    out += QString::fromUtf8(buf);
  }
  const QString driver = QCoreApplication::translate("QIBaseResult", doing);
  // The translated driver text is set off by one space unless either part is empty or the engine's
  // text ends in a newline; e.g. "lock conflict" and "Could not prepare statement" give "lock
  // conflict Could not prepare statement".
  if (!out.isEmpty() && !driver.isEmpty() && !out.endsWith(u'\n')) out += u' ';
  return out + driver;
}

bool Prepare(ApiHandle attachment, ApiHandle* transaction, const QByteArray& text, PreparedInput& s, QString* error) {
  ISC_STATUS_ARRAY status{};
  isc_db_handle a = attachment;
  // On either failure the handle allocated so far stays in s.handle, where PreparedInput's
  // destructor drops it.
  if (isc_dsql_allocate_statement(status, &a, &s.handle)) {
    *error = failureText(status, "Could not allocate statement");
    return false;
  }
  if (isc_dsql_prepare(status, reinterpret_cast<isc_tr_handle*>(transaction), &s.handle,
                       static_cast<unsigned short>(text.size()), text.constData(), SQL_DIALECT_V6, nullptr)) {
    *error = failureText(status, "Could not prepare statement");
    return false;
  }
  return true;
}

// The statement's input descriptor is expected here, as filled after Prepare.
InputFormat DescribedInput(const XSQLDA& described, int* unwritten) {
  InputFormat format;
  *unwritten = -1;
  for (int i = 0; i < described.sqld; ++i) {
    const XSQLVAR& x = described.sqlvar[i];
    InputFormat::Var v;
    // The low bit of sqltype is the engine's null flag, so it is split off into nullable.
    v.type = short(x.sqltype & ~1);
    v.nullable = (x.sqltype & 1) != 0;
    v.length = x.sqllen;
    v.scale = x.sqlscale;
    v.subtype = x.sqlsubtype;
    // Only these types are encoded; any other is still laid out, but encode writes nothing into
    // it, and *unwritten keeps the first such index.
    switch (v.type) {
      case SQL_VARYING: case SQL_TEXT: case SQL_SHORT: case SQL_LONG: case SQL_INT64: case SQL_FLOAT:
      case SQL_DOUBLE: case SQL_TIMESTAMP: case SQL_TYPE_TIME: case SQL_TYPE_DATE:
        break;
      default:
        if (*unwritten < 0) *unwritten = i;
    }
    format.vars.push_back(v);
  }
  // Offsets are fixed only after every variable is known, since the indicators follow all the
  // values.
  format.layOut();
  return format;
}

Encoded encode(const InputFormat& format, const QVariantList& values, char* row, int* column) {
  const auto& codes = win1251Codes();
  for (size_t i = 0; i < format.vars.size(); ++i) {
    const InputFormat::Var& v = format.vars[i];
    // values must hold at least one entry per variable of the format.
    const QVariant& x = values[qsizetype(i)];
    char* d = row + v.offset;
    // A column that takes no null gets what the value converts to, as QtSql writes it.
    if (v.nullable && writtenAsNull(x)) {
      put<short>(row + v.indicator, -1);
      continue;
    }
    put<short>(row + v.indicator, 0);
    // Writes the value when it fits; otherwise records the column in *column so the caller can
    // name it.
    const auto fits = [&](const auto& value) {
      if (value) put(d, *value);
      else *column = int(i);
      return bool(value);
    };
    switch (v.type) {
      case SQL_VARYING: {
        if (v.win1251) {
          const QString s = x.toString();
          // Here length counts characters, one byte each; a longer text, or a character the page
          // lacks, returns OtherFormat with the row partly written.
          if (s.size() > v.length) return Encoded::OtherFormat;
          char* out = d + 2;
          for (const QChar c : s) {
            const unsigned char b = codes[c.unicode()];
            // Only U+0000 may map to byte 0; any other code that finds 0 is missing from the page.
            if (b == 0 && c.unicode() != 0) return Encoded::OtherFormat;
            *out++ = char(b);
          }
          put<short>(d, short(s.size()));
          break;
        }
        // Otherwise the UTF-8 bytes are cut at length bytes and the count is written first, e.g.
        // "abc" with length 2 gives count 2 and "ab".
        const QByteArray b = x.toString().toUtf8();
        const short n = short(std::min<qsizetype>(b.size(), v.length));
        put<short>(d, n);
        std::memcpy(d + 2, b.constData(), size_t(n));
        break;
      }
      case SQL_TEXT: {
        // Padded with spaces, or cut, to exactly length bytes.
        const QByteArray b = x.toString().toUtf8().leftJustified(v.length, ' ', true);
        std::memcpy(d, b.constData(), size_t(v.length));
        break;
      }
      case SQL_SHORT:
        if (!fits(integer<short>(x, v.scale))) return Encoded::OutOfRange;
        break;
      case SQL_LONG:
        if (!fits(integer<qint32>(x, v.scale))) return Encoded::OutOfRange;
        break;
      case SQL_INT64:
        if (!fits(integer<qint64>(x, v.scale))) return Encoded::OutOfRange;
        break;
      case SQL_FLOAT: put<float>(d, float(x.toDouble())); break;
      case SQL_DOUBLE: put<double>(d, x.toDouble()); break;
      // Days counted from the base date, e.g. one day after it gives 1.
      case SQL_TYPE_DATE: put<ISC_DATE>(d, ISC_DATE(baseDate().daysTo(x.toDate()))); break;
      // Milliseconds since midnight times 10, e.g. 00:00:01 gives 10000.
      case SQL_TYPE_TIME: put<ISC_TIME>(d, ISC_TIME(QTime(0, 0).msecsTo(x.toTime()) * 10)); break;
      case SQL_TIMESTAMP: {
        const QDateTime t = x.toDateTime();
        put<ISC_TIMESTAMP>(d, ISC_TIMESTAMP{ISC_DATE(baseDate().daysTo(t.date())),
                                            ISC_TIME(QTime(0, 0).msecsTo(t.time()) * 10)});
        break;
      }
      // Types recorded by DescribedInput as unwritten fall here and get no value bytes.
      default: break;
    }
  }
  return Encoded::Done;
}

}  // namespace firebird
