/*
 * Decides whether a held setup file may be installed, by comparing its signer with the running
 * setup's. SignerRuleHolds has ReadFileSignature verify each open handle, asks valid() about both
 * results, then compares the two leaf certificates byte for byte. An unsigned running image ends
 * the check at once with true; each refusal leaves its reason in `why`.
 */
#include "package/setup_signer.h"

// clang-format off
#include <softpub.h>
#include <wintrust.h>
// clang-format on

#include <cstdio>

namespace tavrix {

bool FileSignature::valid() const {
  // A default FileSignature has trust 0, which equals ERROR_SUCCESS, so the certificate must be
  // tested first.
  if (signerCertificate.empty()) return false;
  switch (trust) {
    case ERROR_SUCCESS:
    // These codes concern the chain or its dates. A changed file gives TRUST_E_BAD_DIGEST instead
    // and falls to the default.
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_CHAINING:
    case CERT_E_EXPIRED:
      return true;
    default:
      return false;
  }
}

FileSignature ReadFileSignature(HANDLE file) {
  FileSignature signature;
  WINTRUST_FILE_INFO info{};
  info.cbStruct = sizeof info;
  info.pcwszFilePath = L"setup file";  // a name for messages only: the handle is what is read
  info.hFile = file;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  // Keeps the provider state open in hWVTStateData for the helper calls below.
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  signature.trust = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  if (CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data.hWVTStateData)) {
    CRYPT_PROVIDER_SGNR* signer = ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (signer && signer->csCertChain > 0 && signer->pasCertChain && signer->pasCertChain[0].pCert) {
      const CERT_CONTEXT* leaf = signer->pasCertChain[0].pCert;
      // Copied because `leaf` belongs to the state that the closing call frees.
      signature.signerCertificate.assign(leaf->pbCertEncoded, leaf->pbCertEncoded + leaf->cbCertEncoded);
    }
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return signature;
}

bool SignerRuleHolds(const SetupFile& held, const SetupFile& own, std::string* why) {
  if (!RunningImageIsSigned()) return true;
  char text[160];
  if (!own.IsOpen() || !own.IsRunningImage()) {
    *why = "the running setup's own file is not held";
    return false;
  }
  const FileSignature expected = ReadFileSignature(own.handle());
  if (!expected.valid()) {
    std::snprintf(text, sizeof text, "the running setup's own signature does not verify (0x%08lX)",
                  static_cast<unsigned long>(expected.trust));
    *why = text;
    return false;
  }
  // When the running setup installs itself, both handles are the same and one verification serves
  // for both.
  const FileSignature found = held.handle() == own.handle() ? expected : ReadFileSignature(held.handle());
  if (!found.valid()) {
    std::snprintf(text, sizeof text, "its signature does not verify (0x%08lX)",
                  static_cast<unsigned long>(found.trust));
    *why = text;
    return false;
  }
  if (found.signerCertificate != expected.signerCertificate) {
    *why = "it is signed by another signer than the running setup";
    return false;
  }
  return true;
}

}  // namespace tavrix
