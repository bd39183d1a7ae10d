#pragma once

#include <QString>

// The account that runs the program and the domain it belongs to.
namespace account {

// Names of the current account: the login, split at "user@DOMAIN" or "DOMAIN\user"; a plain
// login takes the host's domain (the part of its full name after the first dot). Capacities
// are in characters; a name longer than its capacity fails the call. The lengths come back.
bool GetTokenAccountNames(QString& userName, int& userLen, QString& domainName, int& domainLen);

// The same with the login and host name given (what GetTokenAccountNames reads from the system).
bool SplitAccountNames(const QString& login, const QString& hostName, QString& userName, int& userLen,
                       QString& domainName, int& domainLen);

// The domain trimmed of blanks and control characters, upper-cased, equals fundDomain.
bool IsFundDomainAccount(const QString& fundDomain);
bool DomainMatches(const QString& accountDomain, const QString& fundDomain);

}  // namespace account
