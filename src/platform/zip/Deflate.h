#pragma once

// Raw deflate streams (no zlib or gzip wrapper) and the CRC-32 of zip entries, through igzip:
// on sheet and registry XML its level 1 packs several times faster than zlib's fast levels and
// smaller, and it unpacks about twice as fast as zlib.

#include <QByteArray>

#include <memory>

namespace zipfile {

class Deflater {
 public:
  enum Flush {
    None,    // as much as the history allows; the rest stays for later
    Sync,    // everything so far, ending on a byte boundary
    Full,    // Sync, and nothing after it refers back past it
    Finish,  // everything, and the stream's final block
  };

  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Deflates the bytes onto out from *used on, out grown by half as needed and *used advanced.
  // False when the stream refuses them (nothing more may be written then).
  bool deflate(const char* data, qsizetype size, Flush flush, QByteArray& out, qint64& used);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// A raw deflate stream unpacked.
class Inflater {
 public:
  enum Status { More, End, Damaged };

  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // The stream's next bytes, once the ones given before are taken (inputLeft() is 0).
  void feed(const char* data, quint32 size);
  quint32 inputLeft() const;
  // Unpacks into out, at most room bytes, produced set to how many. End once the stream's final
  // block is out; More while it goes on (nothing produced with no input left: it is cut short).
  Status inflate(char* out, quint32 room, quint32& produced);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The CRC-32 of zip and zlib, continued from crc (0 to start).
quint32 Crc32(quint32 crc, const char* data, qsizetype size);

}  // namespace zipfile
