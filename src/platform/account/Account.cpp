/*
 * Finds the account running the program and whether its domain is a given fund domain. The login
 * comes from the password entry of the effective user, or from USER when there is no entry. A host
 * name without a dot is made fully qualified through the resolver. SplitAccountNames splits these
 * into a user and a domain within capacities the caller gives. IsFundDomainAccount compares that
 * domain with the fund's after trimming and upper-casing both.
 */
#include "platform/account/Account.h"

#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <cstring>

namespace account {
namespace {

QString currentLogin() {
  // An unset USER leaves an empty login, which SplitAccountNames rejects.
  if (const passwd* pw = getpwuid(geteuid())) return QString::fromLocal8Bit(pw->pw_name);
  const QByteArray user = qgetenv("USER");
  return QString::fromLocal8Bit(user);
}

QString currentHostName() {
  char buf[256] = {};
  // One byte of the buffer is held back so the name stays null-terminated. On failure the host is
  // empty, and SplitAccountNames then takes that empty text as the domain.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  QString host = QString::fromLocal8Bit(buf);
  // A name with a dot is kept as it is. Otherwise the resolver's canonical name replaces it, and
  // on failure the short name stays.
  if (host.contains('.')) return host;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  if (getaddrinfo(buf, nullptr, &hints, &res) == 0 && res) {
    if (res->ai_canonname) host = QString::fromLocal8Bit(res->ai_canonname);
    freeaddrinfo(res);
  }
  return host;
}

QString trimControls(const QString& s) {
  // Code points up to 32 cover the blank and the ASCII control characters. Both ends are stripped,
  // so an all-blank string gives an empty one.
  int b = 0, e = s.size();
  while (b < e && s[b].unicode() <= 32) ++b;
  while (e > b && s[e - 1].unicode() <= 32) --e;
  return s.mid(b, e - b);
}

constexpr int kCapacity = 50;

}  // namespace

bool SplitAccountNames(const QString& login, const QString& hostName, QString& userName, int& userLen,
                       QString& domainName, int& domainLen) {
  if (login.isEmpty()) return false;
  // An "@" is tried before a backslash. For a plain login and host "pc.corp.local" the domain is
  // "corp", only the label after the first dot.
  QString user = login, domain;
  if (int at = login.indexOf('@'); at >= 0) {
    user = login.left(at);
    domain = login.mid(at + 1);
  } else if (int bs = login.indexOf('\\'); bs >= 0) {
    domain = login.left(bs);
    user = login.mid(bs + 1);
  } else if (int dot = hostName.indexOf('.'); dot >= 0) {
    domain = hostName.mid(dot + 1).section('.', 0, 0);
  } else {
    domain = hostName;
  }
  // userLen and domainLen enter as capacities and leave as the actual lengths. When either name is
  // too long, neither the names nor the lengths are changed.
  if (user.size() > userLen || domain.size() > domainLen) return false;
  userName = user;
  domainName = domain;
  userLen = user.size();
  domainLen = domain.size();
  return true;
}

bool GetTokenAccountNames(QString& userName, int& userLen, QString& domainName, int& domainLen) {
  return SplitAccountNames(currentLogin(), currentHostName(), userName, userLen, domainName, domainLen);
}

bool DomainMatches(const QString& accountDomain, const QString& fundDomain) {
  // An empty fund domain never matches, even an empty account domain.
  return !fundDomain.isEmpty() && trimControls(accountDomain).toUpper() == fundDomain.trimmed().toUpper();
}

bool IsFundDomainAccount(const QString& fundDomain) {
  QString user, domain;
  // Each name may take at most 50 characters. A longer one makes the account count as outside the
  // domain.
  int userLen = kCapacity, domainLen = kCapacity;
  if (!GetTokenAccountNames(user, userLen, domain, domainLen)) return false;
  return DomainMatches(domain, fundDomain);
}

}  // namespace account
