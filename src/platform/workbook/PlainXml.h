#pragma once

// Internal: a scanner of the cell data of a sheet in the plain form sheet writers use, handing
// the same events as libxml2's SAX2 parser does (local names; attributes as five pointers: local
// name, prefix, namespace (null), value, value end; character data in pieces) at a fraction of
// its cost. It reads a strict part of XML only: elements of one prefix, attributes without
// namespace declarations, entity or whitespace references in their values, character data in
// UTF-8 with the predefined entities and character references. On anything else (a comment, a
// processing instruction, CDATA, a carriage return in text, a nesting mismatch, a bad name or
// character) it gives up, and the caller reads the part with the general parser.

#include <QByteArray>

#include <libxml/xmlstring.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace workbook {

// Sheets read for values only by the plain scanner, and those it left to the general parser; tests
// turn the scanner off to read a sheet both ways.
struct PlainReading {
  bool enabled = true;
  std::atomic<int> read{0}, leftToParser{0};
};
PlainReading& plainReading();  // SheetLoad.cpp

namespace plain {
// Bytes of character data passed on as they are.
struct TextTable {
  bool v[256] = {};
  constexpr TextTable() {
    for (int c = 0x20; c < 0x80; ++c) v[c] = c != '<' && c != '&' && c != ']';
    v[int('\t')] = v[int('\n')] = true;
  }
};
inline constexpr TextTable kText;

// Bytes of names: 1 may start one, 2 only follow; bytes of attribute values passed on as they are
// (neither quote); white space.
struct CharTable {
  unsigned char name[256] = {};
  bool value[256] = {};
  bool space[256] = {};
  constexpr CharTable() {
    for (int c = 'A'; c <= 'Z'; ++c) name[c] = name[c + 'a' - 'A'] = 1;
    name[int('_')] = 1;
    for (int c = '0'; c <= '9'; ++c) name[c] = 2;
    name[int('.')] = name[int('-')] = 2;
    for (int c = 0x20; c < 0x80; ++c) value[c] = c != '<' && c != '&' && c != '"' && c != '\'';
    space[int(' ')] = space[int('\t')] = space[int('\n')] = space[int('\r')] = true;
  }
};
inline constexpr CharTable kChars;
}  // namespace plain

// Handler: void start(const char* name, int nbNamespaces, const xmlChar** namespaces,
//                     int nbAttributes, const xmlChar** attrs);
//          void end(const char* name);
//          void characters(const xmlChar* chars, int length);
//          bool halted() const;  // no more events wanted
template <class Handler>
class PlainXml {
 public:
  // Scans the content of an element named prefix:local (or local) whose start tag came before.
  PlainXml(Handler& handler, QByteArray prefix, QByteArray local)
      : h_(handler), prefix_(std::move(prefix)), local_(std::move(local)) {
    qname_ = prefix_.isEmpty() ? local_ : prefix_ + ':' + local_;
  }

  // Scans [from, to), where to points at a nul (as a QByteArray's end does): returns where it
  // stopped, at a construct cut off by the end unless last (the caller hands it again with what
  // follows). After the element's end tag it stops there:
  // closed() is true and the position is past the tag.
  const char* feed(const char* from, const char* to, bool last) {
    const char* p = from;
    while (p < to && !gaveUp_ && !closed_ && !h_.halted()) {
      if (*p != '<') {
        const char* s = p;
        while (plain::kText.v[uchar(*p)]) ++p;  // the nul at to ends it
        if (p > s) h_.characters(reinterpret_cast<const xmlChar*>(s), int(p - s));
        if (p == to || *p == '<') continue;
        const char* q = special(p, to);
        if (!q) return cut(p, last);
        p = q;
        continue;
      }
      const char* q = p + 1 < to && p[1] == '/' ? endTag(p, to) : startTag(p, to);
      if (!q) {
        if (to - p >= kMaxTag) gaveUp_ = true;  // a tag longer than any a writer makes
        return cut(p, last);
      }
      p = q;
    }
    return p;
  }

  bool gaveUp() const { return gaveUp_; }
  // No element is open inside the scanned one.
  bool atTop() const { return starts_.empty(); }
  bool closed() const { return closed_; }
  // The prefixes of attributes met (other than xml), which the document must declare.
  const std::vector<QByteArray>& attributePrefixes() const { return attrPrefixes_; }

 private:
  using uchar = unsigned char;

  static bool nameStart(char c) { return plain::kChars.name[uchar(c)] == 1; }
  static bool nameChar(char c) { return plain::kChars.name[uchar(c)] != 0; }
  static bool space(char c) { return plain::kChars.space[uchar(c)]; }
  // Past the white space at q (the nul at the end stops it).
  static const char* skipSpace(const char* q, const char*) {
    while (space(*q)) ++q;
    return q;
  }

  // A construct cut off by the end of the bytes: left for the next call, or the end of the part.
  const char* cut(const char* p, bool last) {
    if (last) gaveUp_ = true;
    return p;
  }
  // Null, having given up on a construct it does not read (a null alone is a cut).
  const char* fail() {
    gaveUp_ = true;
    return nullptr;
  }

  // Character data at p that is not plain: an entity, "]", a UTF-8 sequence. Null when cut off
  // (or given up).
  const char* special(const char* p, const char* to) {
    const uchar c = uchar(*p);
    if (c == '&') {
      const char* semi = static_cast<const char*>(memchr(p, ';', size_t(std::min<qsizetype>(to - p, 12))));
      if (!semi) return to - p < 12 ? nullptr : fail();
      const std::string_view name(p + 1, size_t(semi - p - 1));
      char out[4];
      int n = 1;
      if (name == "amp") out[0] = '&';
      else if (name == "lt") out[0] = '<';
      else if (name == "gt") out[0] = '>';
      else if (name == "quot") out[0] = '"';
      else if (name == "apos") out[0] = '\'';
      else if (name.size() > 1 && name[0] == '#') n = reference(name.substr(1), out);
      else n = 0;
      if (n == 0) return fail();
      h_.characters(reinterpret_cast<const xmlChar*>(out), n);
      return semi + 1;
    }
    if (c == ']') {
      if (to - p < 3) return nullptr;
      if (p[1] == ']' && p[2] == '>') return fail();
      h_.characters(reinterpret_cast<const xmlChar*>(p), 1);
      return p + 1;
    }
    if (c >= 0x80) {
      const int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (to - p < n) return nullptr;
      if (!utf8(p, n)) return fail();
      h_.characters(reinterpret_cast<const xmlChar*>(p), n);
      return p + n;
    }
    return fail();  // a carriage return or a control character
  }

  // A character reference's digits ("65", "x41") as UTF-8; 0 when it is no character of XML.
  static int reference(std::string_view digits, char* out) {
    const bool hex = digits[0] == 'x';
    if (hex) digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 6) return 0;
    unsigned v = 0;
    for (char d : digits) {
      int x;
      if (d >= '0' && d <= '9') x = d - '0';
      else if (hex && d >= 'a' && d <= 'f') x = d - 'a' + 10;
      else if (hex && d >= 'A' && d <= 'F') x = d - 'A' + 10;
      else return 0;
      v = v * (hex ? 16 : 10) + unsigned(x);
    }
    const bool ok = v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) || (v >= 0xE000 && v <= 0xFFFD) ||
                    (v >= 0x10000 && v <= 0x10FFFF);
    if (!ok) return 0;
    if (v < 0x80) {
      out[0] = char(v);
      return 1;
    }
    if (v < 0x800) {
      out[0] = char(0xC0 | (v >> 6));
      out[1] = char(0x80 | (v & 0x3F));
      return 2;
    }
    if (v < 0x10000) {
      out[0] = char(0xE0 | (v >> 12));
      out[1] = char(0x80 | ((v >> 6) & 0x3F));
      out[2] = char(0x80 | (v & 0x3F));
      return 3;
    }
    out[0] = char(0xF0 | (v >> 18));
    out[1] = char(0x80 | ((v >> 12) & 0x3F));
    out[2] = char(0x80 | ((v >> 6) & 0x3F));
    out[3] = char(0x80 | (v & 0x3F));
    return 4;
  }

  // A well-formed UTF-8 sequence of n bytes of a character XML allows.
  static bool utf8(const char* p, int n) {
    const uchar* u = reinterpret_cast<const uchar*>(p);
    for (int i = 1; i < n; ++i)
      if ((u[i] & 0xC0) != 0x80) return false;
    unsigned v;
    if (n == 2) v = ((u[0] & 0x1Fu) << 6) | (u[1] & 0x3Fu);
    else if (n == 3) v = ((u[0] & 0x0Fu) << 12) | ((u[1] & 0x3Fu) << 6) | (u[2] & 0x3Fu);
    else v = ((u[0] & 0x07u) << 18) | ((u[1] & 0x3Fu) << 12) | ((u[2] & 0x3Fu) << 6) | (u[3] & 0x3Fu);
    if (u[0] < 0xC2 || u[0] > 0xF4) return false;
    if (n == 2) return v >= 0x80;
    if (n == 3) return v >= 0x800 && (v < 0xD800 || v > 0xDFFF) && v <= 0xFFFD;
    return v >= 0x10000 && v <= 0x10FFFF;
  }

  // A qualified name at p: its end, the position of its colon (or null). Null when cut off.
  const char* name(const char* p, const char* to, const char** colon) {
    *colon = nullptr;
    if (p == to) return nullptr;
    if (!nameStart(*p)) return fail();
    const char* q = p + 1;
    for (; q < to; ++q) {
      if (nameChar(*q)) continue;
      if (*q != ':') break;
      if (*colon || q + 1 == to || !nameStart(q[1])) return q + 1 == to ? nullptr : fail();
      *colon = q;
    }
    if (q == to) return nullptr;
    return q;
  }

  // A copy of [from, to) ended by a nul, kept until the next tag; null when out of room.
  const char* keep(const char* from, const char* to) {
    const size_t n = size_t(to - from);
    if (used_ + n + 1 > sizeof names_) return nullptr;
    char* at = names_ + used_;
    for (size_t i = 0; i < n; ++i) at[i] = from[i];  // names are short
    at[n] = 0;
    used_ += n + 1;
    return at;
  }

  bool ownPrefix(const char* from, const char* colon) const {
    if (!colon) return prefix_.isEmpty();
    return qsizetype(colon - from) == prefix_.size() && memcmp(from, prefix_.constData(), size_t(prefix_.size())) == 0;
  }

  const char* startTag(const char* p, const char* to) {
    const char* colon;
    const char* n0 = p + 1;
    const char* n1 = name(n0, to, &colon);
    if (!n1) return nullptr;
    if (!ownPrefix(n0, colon)) return fail();
    used_ = 0;
    const char* local = keep(colon ? colon + 1 : n0, n1);
    int count = 0;
    const char* q = n1;
    bool empty = false;
    for (;;) {
      const char* s = q;
      q = skipSpace(q, to);
      if (q == to) return nullptr;
      if (*q == '>') {
        ++q;
        break;
      }
      if (*q == '/') {
        if (q + 1 == to) return nullptr;
        if (q[1] != '>') return fail();
        q += 2;
        empty = true;
        break;
      }
      if (q == s || count == kMaxAttrs) return fail();
      const char* acolon;
      const char* a0 = q;
      const char* a1 = name(a0, to, &acolon);
      if (!a1) return nullptr;
      q = a1;
      q = skipSpace(q, to);
      if (q == to) return nullptr;
      if (*q != '=') return fail();
      ++q;
      q = skipSpace(q, to);
      if (q == to) return nullptr;
      const char quote = *q;
      if (quote != '"' && quote != '\'') return fail();
      const char* v0 = ++q;
      for (;;) {
        while (plain::kChars.value[uchar(*q)]) ++q;  // the nul at to ends it
        if (q == to || *q == quote) break;
        if (*q != '"' && *q != '\'') return fail();
        ++q;  // the other quote
      }
      if (q == to) return nullptr;
      const char* v1 = q++;
      // Namespace declarations change what names mean: the general parser reads them.
      const std::string_view aprefix = acolon ? std::string_view(a0, size_t(acolon - a0)) : std::string_view();
      const std::string_view alocal = acolon ? std::string_view(acolon + 1, size_t(a1 - acolon - 1))
                                             : std::string_view(a0, size_t(a1 - a0));
      if (aprefix == "xmlns" || (!acolon && alocal == "xmlns")) return fail();
      for (int i = 0; i < count; ++i) {
        const char* other = reinterpret_cast<const char*>(attrs_[5 * i]);
        const bool otherPrefixed = attrs_[5 * i + 1] != nullptr;
        if (other[0] == alocal[0] && strncmp(other, alocal.data(), alocal.size()) == 0 && other[alocal.size()] == 0 &&
            otherPrefixed == (acolon != nullptr))
          return fail();
      }
      const char* kl = keep(alocal.data(), alocal.data() + alocal.size());
      const char* kp = acolon ? keep(a0, acolon) : nullptr;
      if (!kl || (acolon && !kp)) return fail();
      if (acolon && aprefix != "xml") notePrefix(aprefix);
      const xmlChar** a = attrs_ + 5 * count++;
      a[0] = reinterpret_cast<const xmlChar*>(kl);
      a[1] = reinterpret_cast<const xmlChar*>(kp);
      a[2] = nullptr;
      a[3] = reinterpret_cast<const xmlChar*>(v0);
      a[4] = reinterpret_cast<const xmlChar*>(v1);
    }
    if (!local) return fail();
    if (!empty && starts_.size() >= kMaxDepth) return fail();
    h_.start(local, 0, nullptr, count, attrs_);
    if (empty) {
      h_.end(local);
    } else {
      starts_.push_back(open_.size());
      open_.append(local);
      open_.push_back('\0');
    }
    return q;
  }

  const char* endTag(const char* p, const char* to) {
    const char* colon;
    const char* n0 = p + 2;
    const char* n1 = name(n0, to, &colon);
    if (!n1) return nullptr;
    const char* q = n1;
    q = skipSpace(q, to);
    if (q == to) return nullptr;
    if (*q != '>') return fail();
    const std::string_view qname(n0, size_t(n1 - n0));
    if (starts_.empty()) {
      if (qname != std::string_view(qname_.constData(), size_t(qname_.size()))) return fail();
      h_.end(local_.constData());
      closed_ = true;
      return q + 1;
    }
    // The end of this element is found by its name as text: a name that starts like it is left
    // to the general parser.
    if (qname.substr(0, size_t(qname_.size())) == std::string_view(qname_.constData(), size_t(qname_.size())))
      return fail();
    if (!ownPrefix(n0, colon)) return fail();
    const std::string_view local = colon ? std::string_view(colon + 1, size_t(n1 - colon - 1)) : qname;
    const size_t top = starts_.back();
    if (local != std::string_view(open_.data() + top, open_.size() - 1 - top)) return fail();
    h_.end(open_.data() + top);
    open_.resize(top);
    starts_.pop_back();
    return q + 1;
  }

  void notePrefix(std::string_view prefix) {
    for (const QByteArray& p : attrPrefixes_)
      if (std::string_view(p.constData(), size_t(p.size())) == prefix) return;
    attrPrefixes_.push_back(QByteArray(prefix.data(), qsizetype(prefix.size())));
  }

  static constexpr qsizetype kMaxTag = 1 << 16;
  static constexpr int kMaxAttrs = 32;
  static constexpr size_t kMaxDepth = 64;

  Handler& h_;
  QByteArray prefix_, local_, qname_;
  std::string open_;            // local names of the elements open inside, each ended by a nul
  std::vector<size_t> starts_;  // where each of them starts
  std::vector<QByteArray> attrPrefixes_;
  const xmlChar* attrs_[5 * kMaxAttrs];
  char names_[2048];
  size_t used_ = 0;
  bool gaveUp_ = false, closed_ = false;
};

}  // namespace workbook
