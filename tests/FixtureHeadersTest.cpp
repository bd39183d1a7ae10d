// Every shared fixture and support header in one file: the build holds them compiling together.
#include "budget/BudgetSupport.h"
#include "fixtures/ActsDb.h"
#include "fixtures/CaseRows.h"
#include "fixtures/DemoReports.h"
#include "fixtures/DemoUpload.h"
#include "fixtures/FirebirdServer.h"
#include "fixtures/FundDb.h"
#include "fixtures/IdentDb.h"
#include "fixtures/InstitutionBooks.h"
#include "fixtures/JointBooks.h"
#include "fixtures/MonthStays.h"
#include "fixtures/PackageFiles.h"
#include "fixtures/Packages.h"
#include "fixtures/PreviousFundDb.h"
#include "fixtures/RegisterSheets.h"
#include "fixtures/ReportFolder.h"
#include "fixtures/TariffRows.h"
#include "fixtures/Workbooks.h"
#include "joint/JointBooks.h"
#include "packages/PackageLoaderFixture.h"
#include "reception/documents/DocumentsFixture.h"
#include "support/RunHarness.h"
#include "support/ScriptedOperator.h"

#include <type_traits>

// The package fixtures' element lists and the program's row reader are different types.
static_assert(!std::is_same_v<Fields, data::Fields>);
