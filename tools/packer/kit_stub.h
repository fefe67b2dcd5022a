// Where the kit keeps the setup executable the packer packs when no --stub is
// given: on Linux ../share/tavrix-setup/stubs/ relative to the packer's own
// binary, on Windows stubs\ beside tavrix-pack.exe.
#pragma once

#include <filesystem>

namespace tavrix::pack {

// The installed stub's path (it may not exist); empty when the packer's own
// location cannot be read.
std::filesystem::path InstalledStubPath();

}  // namespace tavrix::pack
