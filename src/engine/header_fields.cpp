/*
 * Turns a package header into the system layer's field struct, passing its texts through
 * HeaderField and reading any nonzero 64-bit marker as true.
 */
#include "engine/header_fields.h"

#include "portable/header_field.h"

namespace tavrix {

PackageFields FieldsOfHeader(const PackageHeader& header) {
  PackageFields fields;
  fields.productName = HeaderField(header.productName);
  fields.version = HeaderField(header.version);
  fields.packageDate = HeaderField(header.packageDate);
  fields.webAddress = HeaderField(header.webAddress);
  fields.is64Bit = header.is64Bit != 0;
  return fields;
}

}  // namespace tavrix
