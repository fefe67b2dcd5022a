#include "package_test_util.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "app/log.h"
#include "app/text_convert.h"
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
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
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
    if (name.back() == L'\\' || std::find(got.begin(), got.end(), name) == got.end()) continue;
    if (ReadFileBytes(expected + L"\\" + name) != ReadFileBytes(actual + L"\\" + name))
      report += "different bytes in " + WideToUtf8(name) + "\n";
  }
  return report;
}

void WriteCraftedArchive(const std::wstring& archive, const std::vector<std::pair<std::u16string, std::string>>& entries,
                         int level) {
  TempDir sources(L"craft");
  std::vector<sevenzip::ArchiveEntry> list;
  int n = 0;
  for (const auto& [name, content] : entries) {
    sevenzip::ArchiveEntry e;
    e.name = name;
    if (!name.empty() && name.back() == u'/') {
      e.name.pop_back();
      e.isDir = true;
      e.attrib = sevenzip::kAttribDirectory;
    } else {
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
  std::string error;
  if (!sevenzip::WriteArchive(archive, list, options, nullptr, error))
    throw std::runtime_error("crafting an archive failed: " + error);
}

namespace {
std::vector<std::string>& CapturedLines() {
  static std::vector<std::string> lines;
  return lines;
}
int Capture(const char* text) {
  CapturedLines().push_back(text);
  return 0;
}
}  // namespace

LogCapture::LogCapture() {
  CapturedLines().clear();
  GetLog().SetObserver(&Capture);
}
LogCapture::~LogCapture() { GetLog().SetObserver(nullptr); }
const std::vector<std::string>& LogCapture::lines() const { return CapturedLines(); }
bool LogCapture::Contains(const std::string& line) const {
  return std::find(CapturedLines().begin(), CapturedLines().end(), line) != CapturedLines().end();
}

int HookRecorder::Run(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return RunArchiveCommand(static_cast<int>(argv.size()), argv.data(), this, &HookRecorder::Error,
                           &HookRecorder::Percent);
}

std::string Narrow(const std::wstring& text) { return WideToAnsi(text); }

std::vector<uint8_t> FakeStub(size_t size) {
  std::vector<uint8_t> stub(size);
  for (size_t i = 0; i < size; ++i) stub[i] = static_cast<uint8_t>((i * 131 + 7) & 0xFF);
  stub[0] = 'M';
  stub[1] = 'Z';
  for (size_t i = 24; i < 40; ++i) stub[i] = 0;  // payload fields of a header read from offset 0
  return stub;
}

}  // namespace tavrix::test
