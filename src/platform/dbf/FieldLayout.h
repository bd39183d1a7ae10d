#pragma once

namespace dbf {

// Where a field lies in a record and how it is written: raw access for the field codec and the
// local-SQL loader.
struct FieldLayout {
  int offset;
  int length;
  char type;
  int decimals;
};

}  // namespace dbf
