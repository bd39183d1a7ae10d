/*
 * Digests a file's bytes by feeding them to a BlockHash in one-megabyte pieces; an open or read
 * failure returns empty.
 */
#include "reception/documents/RegisterDigest.h"

#include <QFile>

namespace documents {

QByteArray fileDigest(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  BlockHash h;
  QByteArray piece(1 << 20, Qt::Uninitialized);
  for (;;) {
    const qint64 n = f.read(piece.data(), piece.size());
    // A failed read mid-file also returns empty, so a partial digest never stands.
    if (n < 0) return {};
    if (n == 0) break;
    h.add(piece.constData(), n);
  }
  return h.result();
}

}  // namespace documents
