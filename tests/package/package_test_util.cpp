/*
 * Finds the test fixtures, compares folder trees, builds sound or deliberately odd 7z archives,
 * and captures what the log and the engine report. Tree comparison rests on one recursive listing
 * whose sorted names are diffed before file bytes are read. Archives come either from the
 * product's own writer, fed with temporary source files, or are put together byte by byte where
 * the writer would not declare the sizes a test wants. Log capture keeps its lines in one list for
 * the whole process, so captures share state, while the hook recorder keeps its results in its own
 * object.
 */
#include "package_test_util.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <psapi.h>

#include "7zCrc.h"
#include "base/log.h"
#include "base/text_convert.h"
#include "package/sevenzip_engine.h"
#include "support/test_env.h"

namespace tavrix::test {

std::wstring FixturePath(const std::string& relative) { return BuildPath("package-fixtures/" + relative); }
std::wstring FixtureTree() { return FixturePath("tree"); }

namespace {
// Lists below `folder` without entering links (junctions, symbolic links).
void ListInto(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>& names) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
  // A folder that is missing or cannot be opened lists as empty, so callers cannot tell it from an
  // empty one.
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The trailing backslash tells a folder from a file of the same name, and CompareTrees
      // relies on it to skip folders.
      names.push_back(prefix + name + L"\\");
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        ListInto(folder + L"\\" + name, prefix + name + L"\\", names);
    } else {
      names.push_back(prefix + name);
    }
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
}
}  // namespace

std::vector<std::wstring> ListTree(const std::wstring& folder) {
  std::vector<std::wstring> names;
  ListInto(folder, L"", names);
  // CompareTrees feeds these lists to set_difference, which needs both sorted.
  std::sort(names.begin(), names.end());
  return names;
}

std::string CompareTrees(const std::wstring& expected, const std::wstring& actual) {
  const auto want = ListTree(expected);
  const auto got = ListTree(actual);
  std::string report;
  std::vector<std::wstring> missing, extra;
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
  for (const auto& m : missing) report += "missing " + WideToUtf8(m) + "\n";
  for (const auto& e : extra) report += "unexpected " + WideToUtf8(e) + "\n";
  for (const auto& name : want) {
    // Folders have no bytes to compare, and a name absent from the other side is already reported
    // as missing.
    if (name.back() == L'\\' || std::find(got.begin(), got.end(), name) == got.end()) continue;
    if (ReadFileBytes(expected + L"\\" + name) != ReadFileBytes(actual + L"\\" + name))
      report += "different bytes in " + WideToUtf8(name) + "\n";
  }
  return report;
}

void WriteCraftedArchive(const std::wstring& archive,
                         const std::vector<std::pair<std::u16string, std::string>>& entries, int level,
                         uint64_t blockBytes) {
  // Entries refer to their content by path, so this folder has to outlive the WriteArchive call
  // below.
  TempDir sources(L"craft");
  std::vector<sevenzip::ArchiveEntry> list;
  int n = 0;
  for (const auto& [name, content] : entries) {
    sevenzip::ArchiveEntry e;
    e.name = name;
    // The entry "docs/" is stored as "docs" with the folder flag; an empty name skips the look at
    // its last character and counts as a file.
    if (!name.empty() && name.back() == u'/') {
      e.name.pop_back();
      e.isDir = true;
      e.attrib = sevenzip::kAttribDirectory;
    } else {
      // Sources are called f0, f1 and so on, so an entry name need not be valid on disk, and two
      // equal names keep separate contents.
      const std::wstring source = sources / (L"f" + std::to_wstring(n++));
      WriteFileBytes(source, content);
      e.source = source;
      e.size = content.size();
      e.attrib = sevenzip::kAttribArchive;
    }
    list.push_back(e);
  }
  sevenzip::WriteOptions options;
  options.level = level;
  options.solidBlockSize = blockBytes;
  std::string error;
  if (!sevenzip::WriteArchive(archive, list, options, nullptr, error))
    throw std::runtime_error("crafting an archive failed: " + error);
}

namespace {
// The observer is a plain function without a context argument, so the lines live in a static
// rather than in the LogCapture object.
std::vector<std::string>& CapturedLines() {
  static std::vector<std::string> lines;
  return lines;
}
int Capture(const char* text) {
  CapturedLines().push_back(text);
  return 0;
}
}  // namespace

// Starting a capture empties the shared list. When captures nest, the inner one drops the outer
// one's lines, and its end removes the observer for both.
LogCapture::LogCapture() {
  CapturedLines().clear();
  GetLog().SetObserver(&Capture);
}
LogCapture::~LogCapture() { GetLog().SetObserver(nullptr); }
const std::vector<std::string>& LogCapture::lines() const { return CapturedLines(); }
bool LogCapture::Contains(const std::string& line) const {
  // Matches whole lines, so the text asked for must include the line's trailing newline where it
  // has one.
  return std::find(CapturedLines().begin(), CapturedLines().end(), line) != CapturedLines().end();
}

int HookRecorder::Run(const std::vector<std::string>& args) {
  // The pointers borrow from `args`, which must stay unchanged until the command returns.
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return RunArchiveCommand(static_cast<int>(argv.size()), argv.data(), this, &HookRecorder::Error,
                           &HookRecorder::Percent);
}

std::string Narrow(const std::wstring& text) { return WideToAnsi(text); }

// `size` must be at least 40, as the bytes up to index 39 are written unconditionally. The pattern
// takes 256 different values before it repeats, so content read from a wrong offset rarely
// matches.
std::vector<uint8_t> FakeStub(size_t size) {
  std::vector<uint8_t> stub(size);
  for (size_t i = 0; i < size; ++i) stub[i] = static_cast<uint8_t>((i * 131 + 7) & 0xFF);
  stub[0] = 'M';
  stub[1] = 'Z';
  for (size_t i = 24; i < 40; ++i) stub[i] = 0;  // payload fields of a header read from offset 0
  return stub;
}

namespace {

// 7z numbers: one byte below 0x80, else 0xFF and eight little-endian bytes.
std::string Num(uint64_t value) {
  if (value < 0x80) return std::string(1, static_cast<char>(value));
  // Larger values take nine bytes even where a shorter form exists: 256 becomes FF 00 01 and six
  // zero bytes.
  std::string s(1, '\xFF');
  for (int i = 0; i < 8; ++i) s += static_cast<char>(value >> (8 * i));
  return s;
}

// Keeps just the low `bytes` bytes: 0x1234 in two bytes gives 34 12.
std::string Le(uint64_t value, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(value >> (8 * i));
  return s;
}

// Streams info of one stored (Copy) block of `packed` bytes at pack position 0.
std::string StoredBlock(uint64_t packed, uint64_t unpacked) {
  std::string s;
  s += '\x06' + Num(0) + Num(1) + '\x09' + Num(packed) + '\x00';  // pack info
  s += std::string("\x07\x0B", 2) + Num(1) + '\x00';              // one block, inline
  // The explicit length keeps the zero byte, at which a plain literal would end.
  s += std::string("\x01\x01\x00", 3);                            // one coder: Copy
  s += '\x0C' + Num(unpacked) + '\x00';                           // its unpacked size
  s += '\x00';
  return s;
}

}  // namespace

std::string ArchiveDeclaring(uint64_t unpacked, bool encodedHeader, size_t packedBytes) {
  // CrcCalc reads a table that has to be filled first.
  CrcGenerateTable();
  const std::string packed(packedBytes, 'p');
  std::string header;
  if (encodedHeader) {
    // Here the packed bytes stand for the header itself, so the declared size concerns the
    // header's unpacking and no file is listed.
    header = '\x17' + StoredBlock(packed.size(), unpacked);
  } else {
    const std::u16string name = u"big.bin";
    std::string utf16;
    for (char16_t c : name) utf16 += Le(c, 2);
    utf16 += Le(0, 2);
    header = '\x01' + std::string(1, '\x04') + StoredBlock(packed.size(), unpacked);
    // The names' size counts one extra byte for the zero that says they are stored inline:
    // "big.bin" with its terminator is 16 bytes of UTF-16, so 17 is written.
    header += '\x05' + Num(1) + '\x11' + Num(utf16.size() + 1) + '\x00' + utf16 + '\x00';
    header += '\x00';
  }
  // These 20 bytes give the header's distance from byte 32, its size and its CRC. Their own CRC
  // goes in front, which makes 8 + 4 + 20 = 32 bytes before the packed data.
  std::string start = Le(packed.size(), 8) + Le(header.size(), 8) + Le(CrcCalc(header.data(), header.size()), 4);
  std::string archive("7z\xBC\xAF\x27\x1C\x00\x04", 8);
  archive += Le(CrcCalc(start.data(), start.size()), 4) + start;
  return archive + packed + header;
}

uint64_t PeakPrivateBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  ::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
  // A peak does not go down again, so what one step used shows only as growth between two
  // readings.
  return counters.PeakPagefileUsage;
}

}  // namespace tavrix::test
