/*
 * Reads the four-part file version out of a PE image held in memory. ReadFileVersion goes from the
 * DOS header to the PE headers, the section table and the resource tree, and ends at the fixed
 * version block. Every read goes through Reader, so a damaged offset ends in false instead of an
 * access outside the image. FileOffset translates RVAs to file positions, and DirectoryEntry does
 * one level of the resource tree per call.
 */
#include "stub_version.h"

namespace tavrix::pack {
namespace {

constexpr uint32_t kResourceDirectory = 2;  // data directory index
constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr uint32_t kSubdirectoryBit = 0x80000000u;

// Little-endian reads that refuse anything past the image's end.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& image) : image_(image) {}
  bool U16(uint64_t at, uint32_t& value) const { return Read(at, 2, value); }
  bool U32(uint64_t at, uint32_t& value) const { return Read(at, 4, value); }

 private:
  bool Read(uint64_t at, unsigned size, uint32_t& value) const {
    // The position is tested first, so the subtraction cannot wrap.
    if (at > image_.size() || image_.size() - at < size) return false;
    value = 0;
    for (unsigned i = 0; i < size; ++i) value |= static_cast<uint32_t>(image_[at + i]) << (8 * i);
    return true;
  }
  const std::vector<uint8_t>& image_;
};

struct Section {
  uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
};

// The file offset of an RVA through the section table.
bool FileOffset(const std::vector<Section>& sections, uint32_t rva, uint64_t& offset) {
  for (const Section& s : sections) {
    // Takes the smaller size: beyond the raw size there are no bytes in the file, and beyond the
    // virtual size there is only padding.
    const uint32_t span = s.virtualSize > s.rawSize ? s.rawSize : s.virtualSize;
    if (rva >= s.virtualAddress && rva - s.virtualAddress < span) {
      // For a section at RVA 0x3000 stored at 0x1200, RVA 0x3010 gives 0x1210.
      offset = uint64_t{s.rawOffset} + (rva - s.virtualAddress);
      return true;
    }
  }
  return false;
}

// The first entry of a resource directory whose id is `id` (any when 0):
// its OffsetToData field (relative to the resource root; the high bit marks
// a subdirectory).
bool DirectoryEntry(const Reader& read, uint64_t directory, uint32_t id, uint32_t& target) {
  // The 16-byte directory header ends with the two counts, and 8-byte entries follow, named ones
  // first.
  uint32_t named = 0, ids = 0;
  if (!read.U16(directory + 12, named) || !read.U16(directory + 14, ids)) return false;
  for (uint32_t i = 0; i < named + ids; ++i) {
    uint32_t name = 0;
    const uint64_t entry = directory + 16 + 8 * uint64_t{i};
    if (!read.U32(entry, name) || !read.U32(entry + 4, target)) return false;
    // In a named entry the first field locates a string, so only entries after the named ones are
    // compared with the id. On false, target may hold the value of an entry that did not match.
    if (id == 0 || (i >= named && name == id)) return true;
  }
  return false;
}

}  // namespace

bool ReadFileVersion(const std::vector<uint8_t>& image, std::string& version, std::string& why) {
  const Reader read(image);
  // The reason is set before the checks it belongs to, so each can simply return false. It is left
  // set on success too; only the return value tells the outcome.
  why = "not a Windows program (no PE headers)";
  uint32_t pe = 0, signature = 0, sectionCount = 0, optionalSize = 0, magic = 0;
  if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z' || !read.U32(0x3C, pe) || !read.U32(pe, signature) ||
      signature != 0x00004550 || !read.U16(pe + 6, sectionCount) || !read.U16(pe + 20, optionalSize) ||
      !read.U16(pe + 24, magic) || (magic != 0x10B && magic != 0x20B))
    return false;
  const uint64_t optional = uint64_t{pe} + 24;
  // The data directories start at 112 in a PE32+ optional header (magic 0x20B) and at 96 in a PE32
  // one; their count is the DWORD just before them.
  const uint64_t directories = optional + (magic == 0x20B ? 112 : 96);
  uint32_t directoryCount = 0, resourceRva = 0;
  why = "no version resource";
  if (!read.U32(directories - 4, directoryCount) || directoryCount <= kResourceDirectory ||
      !read.U32(directories + 8 * kResourceDirectory, resourceRva) || resourceRva == 0)
    return false;
  std::vector<Section> sections;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    // The section table starts where the optional header's declared size ends, with 40 bytes for
    // each section.
    const uint64_t at = optional + optionalSize + 40 * uint64_t{i};
    Section s{};
    if (!read.U32(at + 8, s.virtualSize) || !read.U32(at + 12, s.virtualAddress) || !read.U32(at + 16, s.rawSize) ||
        !read.U32(at + 20, s.rawOffset))
      return false;
    sections.push_back(s);
  }
  uint64_t root = 0;
  if (!FileOffset(sections, resourceRva, root)) return false;
  // Type RT_VERSION, then its first name, then its first language: a data entry.
  uint32_t target = 0;
  // Offsets at every level count from the resource root, not from the current directory. The first
  // two levels must lead to subdirectories and the third to a data entry, which the high bit tells
  // apart.
  if (!DirectoryEntry(read, root, kRtVersion, target) || !(target & kSubdirectoryBit)) return false;
  if (!DirectoryEntry(read, root + (target & ~kSubdirectoryBit), 0, target) || !(target & kSubdirectoryBit))
    return false;
  if (!DirectoryEntry(read, root + (target & ~kSubdirectoryBit), 0, target) || (target & kSubdirectoryBit))
    return false;
  uint32_t dataRva = 0, dataSize = 0;
  uint64_t data = 0;
  // Unlike the offsets in the tree, the data entry holds an RVA, so it goes through the section
  // table again.
  if (!read.U32(root + target, dataRva) || !read.U32(root + target + 4, dataSize) ||
      !FileOffset(sections, dataRva, data))
    return false;
  // VS_VERSIONINFO: three WORDs, the key "VS_VERSION_INFO" (16 UTF-16 units
  // with its end), padding to 4 bytes, then VS_FIXEDFILEINFO.
  const uint64_t fixed = data + 40;
  uint32_t fixedSignature = 0, high = 0, low = 0;
  // 52 is the size of VS_FIXEDFILEINFO, so the resource must declare at least 92 bytes.
  if (dataSize < 40 + 52 || !read.U32(fixed, fixedSignature) || fixedSignature != kFixedInfoSignature ||
      !read.U32(fixed + 8, high) || !read.U32(fixed + 12, low))
    return false;
  // Each DWORD holds two parts, the higher one first: 0x00010002 and 0x00030004 give 1.2.3.4.
  version = std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) +
            "." + std::to_string(low & 0xFFFF);
  return true;
}

}  // namespace tavrix::pack
