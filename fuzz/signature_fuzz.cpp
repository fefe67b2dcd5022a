// The PE and signature parsing the packaging tool and the setup share: the
// signature layout read from a file's head or whole, the Authenticode digest,
// stripping a signature (the --stub road), the stub's file version (read by
// --version), and the uninstaller region's MD5 and the uninstall.exe made of
// it, for the shared and the separate layout.
#include <cstdint>
#include <string>
#include <vector>

#include "authenticode.h"
#include "portable/package_header.h"
#include "portable/pe_signature_fields.h"
#include "stub_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrix;
  const std::vector<uint8_t> image(data, data + size);
  pack::PeSignatureLayout layout;
  pack::Sha256Digest digest{};
  std::string why;
  // The verifier reads only a file's head for the setup's own layout.
  const std::vector<uint8_t> head(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size / 2));
  pack::ReadPeSignatureLayout(head, size, layout, why);
  pack::AuthenticodeDigest(image, layout, digest, why);
  std::vector<uint8_t> stripped = image;
  if (pack::StripSignature(stripped, why) && stripped.size() > image.size()) __builtin_trap();
  std::string version;
  pack::ReadFileVersion(image, version, why);
  for (uint64_t uninstallOffset : {uint64_t{0}, uint64_t{1}}) {
    PackageHeader header;
    header.uninstallOffset = uninstallOffset;
    std::vector<uint8_t> region = image;
    UninstallerRegionMd5(header, region.data(), region.size());
    PrepareInstalledUninstaller(header, region.data(), region.size());
  }
  return 0;
}
