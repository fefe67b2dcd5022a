// The file version a Windows program carries in its version resource
// (VS_FIXEDFILEINFO), read from the file's bytes on any platform: the packer
// prints the version of the stub it would pack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrix::pack {

// "major.minor.build.revision", or false with `why` set (a fixed text) when
// the image is no PE file or carries no readable version resource.
bool ReadFileVersion(const std::vector<uint8_t>& image, std::string& version, std::string& why);

}  // namespace tavrix::pack
