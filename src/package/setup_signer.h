// The signer rule of a signed setup: the package it installs carries a valid
// Authenticode signature whose signer is the running setup's own signer.
// Both signatures are read through held handles, never through a path: the
// running setup's from its own file proven to be the image the system started
// (SetupFile::IsRunningImage), so the expected signer is not taken from a
// file an attacker could have put in its place.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "package/setup_file.h"

namespace tavrix {

struct FileSignature {
  LONG trust = 0;                                // WinVerifyTrust's answer
  std::vector<unsigned char> signerCertificate;  // the leaf certificate, DER; empty when none was read
  // The signature matches the file and its signer was read. The chain may
  // end at a root this machine does not trust: the rule pins the signer's
  // certificate itself, so trust in the root adds nothing to it.
  bool valid() const;
};

// Verifies the Authenticode signature of the open file `file` (no revocation
// lookups, no user interface).
FileSignature ReadFileSignature(HANDLE file);

// True when the running setup is unsigned (there is no rule), or when `held`
// is signed validly by the very certificate that signed `own`, the running
// setup's file held and proven to be the running image. False with `why` set
// otherwise.
bool SignerRuleHolds(const SetupFile& held, const SetupFile& own, std::string* why);

}  // namespace tavrix
