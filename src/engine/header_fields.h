// The package header's fields as the system layer takes them.
#pragma once

#include "portable/package_header.h"
#include "system/package_fields.h"

namespace tavrix {

PackageFields FieldsOfHeader(const PackageHeader& header);

}  // namespace tavrix
