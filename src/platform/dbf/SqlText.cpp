/*
 * Tokenizes local-SQL text into tokens that keep every character, spaces and comments included, so
 * a statement is rebuilt by joining the token texts. The statement functions then match only the
 * significant tokens. rewrite replaces file-name table references with quoted table names, adds AS
 * to UPDATE and DELETE aliases, and drops alias qualifiers on the left of UPDATE assignments.
 * wholeTableRead recognises a bare SELECT * FROM name. qualifyColumn prefixes a column with the
 * outer FROM's first table or alias.
 */
#include "platform/dbf/SqlText.h"

#include "platform/dbf/RowSet.h"

namespace dbf::sqltext {
namespace {

// Any character at or above 0x80 counts as a word character, so non-ASCII names form single words.
bool wordStart(QChar c) { return c.isLetter() || c == u'_' || c.unicode() >= 0x80; }
bool wordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() >= 0x80; }

bool is(const Token& t, const char* word) {
  return t.kind == Token::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

bool significant(const Token& t) { return t.kind != Token::Space && t.kind != Token::Comment; }

// The table name of a quoted file name "x.dbf"; empty when it is not one.
QString fileTable(const QString& quoted) {
  if (!quoted.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive)) return QString();
  // A folder or drive separator is refused rather than dropped. "Stacion.DBF" gives "stacion".
  if (quoted.contains(u'/') || quoted.contains(u'\\') || quoted.contains(u':'))
    throw Error(QStringLiteral("Таблица \"%1\": в локальном SQL таблица называется именем файла папки, без пути.")
                    .arg(quoted));
  return quoted.left(quoted.size() - 4).toLower();
}

QString unquote(const Token& t) {
  // Strips the first and last characters. Doubled quotes are undoubled for strings and
  // double-quoted names only, and backtick and bracket names are returned as their inner text.
  const QString inner = t.text.mid(1, t.text.size() - 2);
  if (t.kind == Token::String) return QString(inner).replace(QStringLiteral("''"), QStringLiteral("'"));
  if (t.text.startsWith(u'"')) return QString(inner).replace(QStringLiteral("\"\""), QStringLiteral("\""));
  return inner;
}

}  // namespace

QString quoteName(const QString& name) {
  QString q = name;
  q.replace(u'"', QStringLiteral("\"\""));
  return u'"' + q + u'"';
}

QList<Token> tokenize(const QString& sql) {
  QList<Token> out;
  const int n = int(sql.size());
  int i = 0;
  // Takes the text from `from` up to the current i, so it must run after i has advanced.
  auto push = [&](Token::Kind k, int from) { out.append(Token{k, sql.mid(from, i - from)}); };
  while (i < n) {
    const int from = i;
    const QChar c = sql[i];
    if (c.isSpace()) {
      while (i < n && sql[i].isSpace()) ++i;
      push(Token::Space, from);
    } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
      while (i < n && sql[i] != u'\n') ++i;
      push(Token::Comment, from);
    } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
      const int end = int(sql.indexOf(QLatin1String("*/"), i + 2));
      if (end < 0) throw Error(QStringLiteral("Незакрытый комментарий в тексте SQL."));
      i = end + 2;
      push(Token::Comment, from);
    } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
      const QChar close = c == u'[' ? QChar(u']') : c;
      ++i;
      for (;;) {
        if (i >= n)
          throw Error(QStringLiteral("Незакрытая строка или имя в тексте SQL: %1").arg(sql.mid(from, 40)));
        if (sql[i] == close) {
          // A doubled closing quote is an escape and stays inside the token. Brackets have no
          // escape, so [a]]b] ends at the first ].
          if (close != u']' && i + 1 < n && sql[i + 1] == close) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      push(c == u'\'' ? Token::String : Token::QuotedName, from);
    } else if (c.isDigit() || (c == u'.' && i + 1 < n && sql[i + 1].isDigit())) {
      while (i < n && (sql[i].isDigit() || sql[i] == u'.')) ++i;
      if (i < n && (sql[i] == u'e' || sql[i] == u'E')) {
        int j = i + 1;
        if (j < n && (sql[j] == u'+' || sql[j] == u'-')) ++j;
        if (j < n && sql[j].isDigit()) {
          i = j;
          while (i < n && sql[i].isDigit()) ++i;
        }
      }
      push(Token::Number, from);
    } else if ((c == u':' || c == u'@' || c == u'$') && i + 1 < n && wordChar(sql[i + 1])) {
      ++i;
      while (i < n && wordChar(sql[i])) ++i;
      push(Token::Param, from);
    } else if (c == u'?') {
      ++i;
      while (i < n && sql[i].isDigit()) ++i;
      push(Token::Param, from);
    } else if (wordStart(c)) {
      while (i < n && wordChar(sql[i])) ++i;
      push(Token::Word, from);
    } else {
      // Any other character is a one-character Punct, except for the listed two-character
      // operators.
      ++i;
      if (i < n) {
        const QString two = sql.mid(from, 2);
        if (two == u"<=" || two == u">=" || two == u"<>" || two == u"!=" || two == u"||" || two == u"==") ++i;
      }
      push(Token::Punct, from);
    }
  }
  return out;
}

QString wholeTableRead(const QString& sql) {
  QList<Token> s;
  for (const Token& t : tokenize(sql))
    if (significant(t)) s.append(t);
  // A single trailing semicolon is allowed. After that, exactly SELECT, *, FROM and a name must
  // remain.
  if (!s.isEmpty() && s.last().kind == Token::Punct && s.last().text == u";") s.removeLast();
  if (s.size() != 4 || !is(s[0], "select") || s[1].kind != Token::Punct || s[1].text != u"*" || !is(s[2], "from"))
    return QString();
  QString name;
  // Only bare words and double-quoted names qualify; bracket and backtick names return empty.
  if (s[3].kind == Token::Word) name = s[3].text;
  else if (s[3].kind == Token::QuotedName && s[3].text.startsWith(u'"')) name = unquote(s[3]);
  else return QString();
  for (QChar c : name)
    if (c.unicode() >= 0x80) return QString();  // SQLite ignores the case of ASCII letters only
  return name.toLower();
}

Rewritten rewrite(const QString& sql) {
  QList<Token> t = tokenize(sql);

  // File names to table names.
  for (int i = 0; i < t.size(); ++i) {
    // Stacion.dbf becomes "stacion". When a dot comes before the word, as in x.Stacion.dbf, the
    // tokens are left unchanged.
    if (t[i].kind == Token::Word && i + 2 < t.size() && t[i + 1].kind == Token::Punct && t[i + 1].text == u"." &&
        is(t[i + 2], "dbf") && !(i > 0 && t[i - 1].kind == Token::Punct && t[i - 1].text == u".")) {
      t[i] = Token{Token::QuotedName, quoteName(t[i].text.toLower())};
      t.remove(i + 1, 2);
      continue;
    }
    if (t[i].kind == Token::QuotedName || t[i].kind == Token::String) {
      if (t[i].kind == Token::String) {
        // Single-quoted text counts as a file name only right after FROM, JOIN, UPDATE or INTO, so
        // a literal such as 'a.dbf' in a WHERE stays a string.
        int p = i - 1;
        while (p >= 0 && !significant(t[p])) --p;
        if (p < 0 || !(is(t[p], "from") || is(t[p], "join") || is(t[p], "update") || is(t[p], "into"))) continue;
      }
      const QString table = fileTable(unquote(t[i]));
      if (!table.isEmpty()) t[i] = Token{Token::QuotedName, quoteName(table)};
    }
  }

  // Indexes of the significant tokens.
  QList<int> s;
  for (int i = 0; i < t.size(); ++i)
    if (significant(t[i])) s.append(i);
  auto isName = [&](int k) { return k < s.size() && (t[s[k]].kind == Token::Word || t[s[k]].kind == Token::QuotedName); };
  QList<int> insertAs;   // token indexes before which " AS" goes
  QList<int> dropQual;   // token indexes of "alias" in "alias.column =" (alias and dot dropped)

  // In UPDATE t a SET a.x=1, b=a.y, the alias a gets AS and the qualifier "a." of x is dropped,
  // giving UPDATE t AS a SET x=1, b=a.y. The scan stops at WHERE, FROM, RETURNING, ORDER or LIMIT
  // outside parentheses.
  if (!s.isEmpty() && is(t[s[0]], "update") && isName(1)) {
    int k = 2;
    if (isName(k) && !is(t[s[k]], "set") && !is(t[s[k]], "as")) insertAs.append(s[k]);
    while (k < s.size() && !is(t[s[k]], "set")) ++k;
    int depth = 0;
    bool start = true;
    for (++k; k < s.size(); ++k) {
      const Token& tk = t[s[k]];
      if (tk.kind == Token::Punct && tk.text == u"(") ++depth;
      if (tk.kind == Token::Punct && tk.text == u")") --depth;
      if (depth == 0 && (is(tk, "where") || is(tk, "from") || is(tk, "returning") || is(tk, "order") ||
                         is(tk, "limit")))
        break;
      if (start && isName(k) && k + 3 < s.size() && t[s[k + 1]].text == u"." && isName(k + 2) &&
          t[s[k + 3]].text == u"=")
        dropQual.append(k);
      // Only a comma at depth 0 starts a new assignment, so qualified names on the right of "=" or
      // inside parentheses are kept.
      start = depth == 0 && tk.kind == Token::Punct && tk.text == u",";
    }
  } else if (s.size() > 3 && is(t[s[0]], "delete") && is(t[s[1]], "from") && isName(2) && isName(3) &&
             !is(t[s[3]], "where") && !is(t[s[3]], "as")) {
    // DELETE FROM t a gives DELETE FROM t AS a. A WHERE or AS in that place leaves the statement
    // unchanged.
    insertAs.append(s[3]);
  }

  QSet<int> skip;
  for (int k : dropQual) {
    // Skips the qualifier, the dot and any spaces or comments between them.
    for (int j = s[k]; j <= s[k + 1]; ++j) skip.insert(j);
  }
  Rewritten r;
  for (int i = 0; i < t.size(); ++i) {
    // "AS " goes straight before the alias token, after the spaces that already precede it.
    if (insertAs.contains(i)) r.sql += QStringLiteral("AS ");
    if (skip.contains(i)) continue;
    r.sql += t[i].text;
    // Names are collected from the rebuilt tokens, so file names appear as table names and dropped
    // qualifiers are left out. Keywords are included as words.
    if (t[i].kind == Token::Word) r.names.insert(t[i].text.toLower());
    if (t[i].kind == Token::QuotedName) r.names.insert(unquote(t[i]).toLower());
  }
  return r;
}

QString qualifyColumn(const QString& sql, const QString& column) {
  const QList<Token> t = tokenize(sql);
  QList<int> s;
  for (int i = 0; i < t.size(); ++i)
    if (significant(t[i])) s.append(i);
  auto punct = [&](int k, const char* p) { return k >= 0 && k < s.size() && t[s[k]].kind == Token::Punct && t[s[k]].text == QLatin1String(p); };

  // Marks the tokens that lie inside a sub-query.
  QList<bool> inner(s.size(), false);
  QList<bool> stack;  // per open parenthesis: does it open a sub-query
  int subqueries = 0;
  for (int k = 0; k < s.size(); ++k) {
    // Every parenthesis is pushed, so that the ")" of a function call does not close a sub-query.
    // The "(" of a sub-query is marked inner, and its closing ")" is not.
    if (punct(k, "(")) {
      const bool sub = k + 1 < s.size() && is(t[s[k + 1]], "select");
      stack.append(sub);
      if (sub) ++subqueries;
    } else if (punct(k, ")") && !stack.isEmpty()) {
      if (stack.takeLast()) --subqueries;
    }
    inner[k] = subqueries > 0;
  }

  // The first table of the outer FROM and its alias.
  QString qualifier;
  // A word after the table that begins a clause or a join is not an alias. FROM t WHERE gives t,
  // while FROM t x and FROM t AS x give x. Only a bare word is taken as an alias.
  static const char* notAlias[] = {"join", "left", "right", "inner", "outer", "cross", "natural", "where", "group",
                                   "order", "having", "on", "using", "limit", "union", "full"};
  for (int k = 0; k + 1 < s.size(); ++k) {
    if (inner[k] || !is(t[s[k]], "from")) continue;
    const Token& table = t[s[k + 1]];
    // An outer FROM that is followed by a sub-query or other non-name returns empty.
    if (table.kind != Token::Word && table.kind != Token::QuotedName) return QString();
    qualifier = table.text;
    int a = k + 2;
    if (a < s.size() && is(t[s[a]], "as")) ++a;
    if (a < s.size() && t[s[a]].kind == Token::Word) {
      bool keyword = false;
      for (const char* w : notAlias) keyword = keyword || is(t[s[a]], w);
      if (!keyword) qualifier = t[s[a]].text;
    }
    break;
  }
  if (qualifier.isEmpty()) return QString();

  QSet<int> qualify;
  for (int k = 0; k < s.size(); ++k) {
    const Token& tk = t[s[k]];
    if (inner[k] || tk.kind != Token::Word || tk.text.compare(column, Qt::CaseInsensitive) != 0) continue;
    // Skipped are names already qualified, qualifiers themselves, function calls and aliases after
    // AS.
    if (punct(k - 1, ".") || punct(k + 1, ".") || punct(k + 1, "(") || (k > 0 && is(t[s[k - 1]], "as"))) continue;
    qualify.insert(s[k]);
  }
  if (qualify.isEmpty()) return QString();
  QString out;
  for (int i = 0; i < t.size(); ++i) {
    // The qualifier is inserted as written, with the quotes of a quoted table name kept.
    if (qualify.contains(i)) out += qualifier + u'.';
    out += t[i].text;
  }
  return out;
}

}  // namespace dbf::sqltext
