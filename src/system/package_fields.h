// The few facts of the package being installed that the system layer needs:
// fields of the package header, filled by the setup from the header it read.
#pragma once

#include <string>

namespace tavrix {

struct PackageFields {
  std::string productName;  // the uninstall key name when the configuration gives none
  std::string version;      // dotted version
  std::string packageDate;  // "YYYY-MM-DD" (separators not read)
  std::string webAddress;
  bool is64Bit = false;  // the package carries the 64-bit product build
};

}  // namespace tavrix
