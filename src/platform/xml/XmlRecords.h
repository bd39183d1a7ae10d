#pragma once

#include "platform/xml/Xml.h"

#include <QString>
#include <functional>
#include <initializer_list>
#include <vector>

// Reading a large document from outside in one pass: only the record being handed over is held.
namespace xml {

// Bounds of a document read by records.
struct RecordLimits {
  qint64 maxDocument = 1LL << 30;
  int maxAttributes = 64;        // on one element
  qint64 maxRecordNodes = 200000;  // elements and pieces of text in one record
};

// Reads the file once, in pieces, with no network, no DOCTYPE and no entities. Each element named
// in `records` that is not inside another such element (the root is never one) is built whole,
// handed to `handler` after it ends, and freed; everything outside the records is dropped as it
// is read. The handler may throw; the reading stops then. Throws Error naming the file when it
// cannot be read, is not well-formed, passes the bounds, or declares a single-byte encoding over
// text in UTF-8.
void readRecords(const QString& path, std::initializer_list<const char*> records,
                 const std::function<void(const Element&)>& handler, const RecordLimits& limits = {});

}  // namespace xml
