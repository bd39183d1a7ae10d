#pragma once

#include "fixtures/ReportFolder.h"

#include <QList>
#include <QString>

namespace bench {

// The generated month as the registry packages its institution sends the fund: one zip per
// recipient in the folder, the insurer 2778's patients to S45001, 2779's to S45002, those of other
// regions to T45; a person, a stay card and the stay's treatment records (with their accompanying
// diagnoses and operations) per stay; versionLine: the producing program's version. Returns the number of cases written.
int WriteMonthPackages(const QString& folder, const QList<fixtures::Stay>& stays, const QString& mcod,
                       const QString& versionLine);

}  // namespace bench
