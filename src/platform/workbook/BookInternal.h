#pragma once

// Internal to the workbook's parts: the package's names and types, and the bookkeeping of its parts.

#include "platform/workbook/Internal.h"

namespace workbook {

inline constexpr char kMainNs[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr char kRelNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr char kPkgRelNs[] = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr char kWorkbookType[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline constexpr char kSstType[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
inline constexpr char kStylesType[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
inline constexpr char kSstRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr char kStylesRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr char kSheetRel[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr char kSheetType[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

// Part names (Book.cpp).
QString folderOf(const QString& part);
QString relsOf(const QString& part);
// A relationship target resolved against the folder of its source part.
QString resolve(const QString& sourceFolder, const QString& target);

// Package bookkeeping (BookSave.cpp): a part's content type, a new relationship of the workbook.
void setOverride(Workbook::Data& d, const QString& part, const char* type);
QString addRelationship(Workbook::Data& d, const char* type, const QString& part);

}  // namespace workbook
