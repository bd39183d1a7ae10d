#pragma once

// A register's inputs and a saved file as digests: a register made from the same inputs as one
// saved before, whose file is as it was saved, need not be written again.

#include "documents/RegisterRows.h"

#include <QByteArray>
#include <QDataStream>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QTime>
#include <QVariant>

#include <vector>

namespace documents {

// Hashes bytes added in pieces: two 64-bit lanes of differently seeded hashes, each chained over
// the pieces. The value is compared only within one run of the program.
class BlockHash {
 public:
  void add(const char* data, qsizetype size) {
    lanes_[0] = qHashBits(data, size_t(size), lanes_[0]);
    lanes_[1] = qHashBits(data, size_t(size), lanes_[1]);
  }
  QByteArray result() const { return QByteArray(reinterpret_cast<const char*>(lanes_), sizeof lanes_); }

 private:
  size_t lanes_[2] = {size_t(0x9e3779b97f4a7c15ull), size_t(0xc2b2ae3d27d4eb4full)};
};

// What a register is made from, as a digest: the texts around its stays, the stays and their
// records in order, the children's figures. Two writes of the same digest give the same bytes.
// Each value is laid out with its type and length, so that no two sequences of values give the
// same bytes.
class InputDigest {
 public:
  template <class... T>
  void add(const T&... values) {
    (put(values), ...);
    if (bytes_.size() >= (1 << 16)) flush();
  }
  void addStay(const RegisterStay& s) {
    add(s.idIll, s.family, s.name, s.father, s.dr, s.nomib, s.seria, s.number, s.dSeria, s.dNomber, s.reserve);
  }
  void addRecords(const std::vector<RegisterRecord>& records) {
    // Every field of a record is a value of its own: one added to the record must be added here.
    static_assert(sizeof(RegisterRecord) == 28 * sizeof(QVariant));
    add(quint64(records.size()));
    for (const RegisterRecord& r : records) {
      add(r.stacDiag, r.kodMes, r.result, r.profile, r.dopcost, r.ocncost, r.pomes, r.svmes, r.modern, r.ffoms,
          r.costNcz);
      for (const QVariant& v : r.days) add(v);
      for (const auto* group : {&r.accomp, &r.mesAcc, &r.accompLevel, &r.cost})
        for (const QVariant& v : *group) add(v);
    }
  }
  QByteArray result() {
    flush();
    return hash_.result();
  }

 private:
  enum Tag : char { kBool = 1, kInt, kDouble, kText, kDateTime, kNull, kOther };

  template <class T>
  void raw(Tag tag, T value) {
    bytes_.append(char(tag));
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void put(bool v) { raw(kBool, char(v)); }
  void put(int v) { raw(kInt, qint64(v)); }
  void put(qint64 v) { raw(kInt, v); }
  void put(quint64 v) { raw(kInt, v); }
  void put(const QString& v) {
    raw(kText, qint64(v.size()));
    bytes_.append(reinterpret_cast<const char*>(v.utf16()), v.size() * qsizetype(sizeof(char16_t)));
  }
  void put(const QDateTime& v) { raw(kDateTime, v.isValid() ? v.toMSecsSinceEpoch() : qint64(-1)); }
  void put(const QVariant& v) {
    const int type = v.metaType().id();
    raw(kOther, qint32(type));
    if (v.isNull()) return raw(kNull, char(0));
    switch (type) {
      case QMetaType::Bool: return put(v.toBool());
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::Long:
      case QMetaType::LongLong:
      case QMetaType::Short:
        return put(v.toLongLong());
      case QMetaType::ULongLong:
        return put(v.toULongLong());
      case QMetaType::Double:
      case QMetaType::Float:
        return raw(kDouble, v.toDouble());
      case QMetaType::QString:
        return put(v.toString());
      case QMetaType::QDate:
        return raw(kDateTime, v.toDate().toJulianDay());
      case QMetaType::QTime:
        return raw(kDateTime, qint64(v.toTime().msecsSinceStartOfDay()));
      case QMetaType::QDateTime:
        return put(v.toDateTime());
      default: {
        QByteArray other;
        QDataStream out(&other, QIODevice::WriteOnly);
        out << v;
        raw(kOther, qint64(other.size()));
        bytes_.append(other);
      }
    }
  }
  void flush() {
    hash_.add(bytes_.constData(), bytes_.size());
    bytes_.resize(0);
  }

  BlockHash hash_;
  QByteArray bytes_;
};

// The stays of a list and their records as two digests, of the first half of the list and of the
// rest: the halves can be read and digested apart.
struct StaysDigest {
  explicit StaysDigest(size_t stays) : half(stays / 2) {}
  InputDigest& of(size_t i) { return i < half ? first : second; }
  QByteArray result() { return first.result() + second.result(); }

  size_t half;
  InputDigest first, second;
};

// The digest of a file's bytes; empty when it cannot be read.
QByteArray fileDigest(const QString& path);

}  // namespace documents
