// The 4096-byte package header appended to a setup file.
//
// Layout (little-endian numbers, offsets from the start of the header):
// the setup executable stores the header's file offset as an unsigned 64-bit
// number at file offset 32 (reserved bytes of the DOS header); the header says
// where the uninstaller region and the 7z payload lie. Only freestanding headers
// are included: the uninstall entry writer and the packaging tool use it too.
#pragma once

#include <cstdint>
#include <cstddef>  // offsetof only

#pragma pack(push, 1)
struct PackageHeader {
    static constexpr std::size_t kSize = 4096;
    static constexpr std::uint64_t kOffsetFieldPosition = 32;  // in the setup file
    static constexpr char kTag[9] = "KVpakHDR";

    char tag[8];                    // 0: "KVpakHDR", not compared by the reader
    std::uint64_t uninstallOffset;  // 8
    std::uint32_t uninstallSize;    // 16
    std::uint8_t reserved20[4];     // 20
    std::uint64_t payloadOffset;    // 24: the 7z archive
    std::uint64_t payloadSize;      // 32
    std::uint8_t reserved40[17];    // 40
    std::uint8_t uninstallMd5[16];  // 57: MD5 of the uninstaller region, raw
    std::uint8_t reserved73[48];    // 73
    char programFolder[64];         // 121: ANSI, zero-terminated
    char productName[64];           // 185
    char version[16];               // 249: dotted version
    char versionSuffix[32];         // 265
    char packageDate[16];           // 297: "YYYY-MM-DD" (separators not read)
    char webAddress[195];           // 313
    std::int32_t is64Bit;           // 508: non-zero for the 64-bit product build
    std::uint8_t reserved512[4096 - 512];

    // 4096 zero bytes with the tag in the first eight.
    PackageHeader() {
        auto* bytes = reinterpret_cast<unsigned char*>(this);
        for (std::size_t i = 0; i < kSize; ++i) bytes[i] = 0;
        for (std::size_t i = 0; i < sizeof(tag); ++i) tag[i] = kTag[i];
    }
};
#pragma pack(pop)

static_assert(sizeof(PackageHeader) == 4096, "PackageHeader must be 4096 bytes");
static_assert(offsetof(PackageHeader, uninstallOffset) == 8, "layout");
static_assert(offsetof(PackageHeader, uninstallSize) == 16, "layout");
static_assert(offsetof(PackageHeader, payloadOffset) == 24, "layout");
static_assert(offsetof(PackageHeader, payloadSize) == 32, "layout");
static_assert(offsetof(PackageHeader, uninstallMd5) == 57, "layout");
static_assert(offsetof(PackageHeader, programFolder) == 121, "layout");
static_assert(offsetof(PackageHeader, productName) == 185, "layout");
static_assert(offsetof(PackageHeader, version) == 249, "layout");
static_assert(offsetof(PackageHeader, versionSuffix) == 265, "layout");
static_assert(offsetof(PackageHeader, packageDate) == 297, "layout");
static_assert(offsetof(PackageHeader, webAddress) == 313, "layout");
static_assert(offsetof(PackageHeader, is64Bit) == 508, "layout");
