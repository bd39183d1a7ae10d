#pragma once

// What the institution's and the payers' workbooks of a forming run share, in parts by what they
// do: the requisites and invoice rows (Requisites), texts and field values (DocumentTexts), the
// reports a document reads and its statements (ReportSets), profile sums and code names
// (ProfileSums), the stays and records of the registers (RegisterRows), lists over several sheets
// (SheetRuns), output paths, templates and saving (DocumentFiles).

#include "documents/DocumentFiles.h"
#include "documents/DocumentTexts.h"
#include "documents/ProfileSums.h"
#include "documents/RegisterRows.h"
#include "documents/ReportSets.h"
#include "documents/Requisites.h"
#include "documents/SheetRuns.h"
#include "run/Gauge.h"

#include <QDate>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>
