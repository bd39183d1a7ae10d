#include "packages/RegistryPackages.h"

#include "packages/DbfForXml.h"
#include "packages/PayerDocuments.h"

#include "platform/fs/Fs.h"

#include <QDir>
#include <QFileInfo>

bool ClearFolder(const QString& folder, QString* error) { return fs::clearFolder(folder, error); }

void RegistryPackages::PrepareXmlPackages(RunContext& ctx, int, bool& found, bool& confirmed) {
  RunState& st = ctx.st;
  st.OutputBaseDir = fs::withSlash(ctx.in.ReportFolder);
  const QString temp = st.OutputBaseDir + QStringLiteral("temp");
  QString error;
  if (QFileInfo(temp).isDir()) {
    if (!ClearFolder(temp, &error)) throw RunError(QStringLiteral("Не удалось очистить папку %1: %2").arg(temp, error));
  } else if (!fs::makePath(temp, &error)) {
    throw RunError(error);
  }
  st.ReportLists[0].clear();
  st.ReportLists[1].clear();
  found = false;
  confirmed = false;
}

int RegistryPackages::LoadXmlRegistry(RunContext&, const QString&, int) {
  throw RunError(QStringLiteral("Загрузка реестров из пакетов недоступна"));
}

void RegistryPackages::PrepareDbfReportForXml(RunContext& ctx, int repn, int kind) {
  packages::PrepareDbfReportForXml(ctx, repn, kind);
}

void RegistryPackages::SplitReportForInsurer(RunContext& ctx, const QString& folderWord, int insurerCode) {
  packages::SplitReportForInsurer(ctx, folderWord, insurerCode);
}

void RegistryPackages::WritePayerDocuments(RunContext& ctx, const PayerCondition& condition, int, int, int mode) {
  packages::WritePayerDocuments(ctx, condition, mode, ctx.in.ReportFolder);
}
