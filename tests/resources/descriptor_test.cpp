/*
 * Reads the download descriptor and the version text embedded in the built setup program and
 * checks them as bytes. The fixture maps the program, Resource copies one resource out, and the
 * tests compare the copies and take the XML apart with regular expressions. The file size, file
 * name and digest list in the XML have to agree with one another, so changing one calls for
 * changing the others.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/handles.h"
#include "support/test_env.h"

namespace tavrix {
namespace {

constexpr WORD kChineseSimplified = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);  // 2052

class ResourcesDescriptor : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mapped as a data file, so its resources can be read without running its code or loading its
    // imports.
    module_.reset(::LoadLibraryExW(test::BuildPath("src/setup.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    // A fatal failure in SetUp keeps the test body from running with a null module.
    ASSERT_TRUE(module_);
  }

  // The bytes of one resource in language 2052; `found` tells whether it exists.
  std::string Resource(const wchar_t* type, int id, bool* found = nullptr) {
    HRSRC info = ::FindResourceExW(module_.get(), type, MAKEINTRESOURCEW(id), kChineseSimplified);
    if (found) *found = info != nullptr;
    if (!info) return {};
    // The pointer from LockResource leads into the mapped module and needs no release. The data
    // has no guaranteed terminating zero, so the length comes from SizeofResource.
    HGLOBAL data = ::LoadResource(module_.get(), info);
    return std::string(static_cast<const char*>(::LockResource(data)), ::SizeofResource(module_.get(), info));
  }

  unique_module module_;
};

TEST_F(ResourcesDescriptor, CopiesAreIdenticalAndSized) {
  bool found = false;
  std::string xml = Resource(L"XML", 501, &found);
  ASSERT_TRUE(found);
  EXPECT_EQ(xml.size(), 10638u);
  EXPECT_EQ(Resource(L"XML", 502), xml);
  std::string version = Resource(L"TXT", 503);
  EXPECT_EQ(version, "2.2.0.8 official (05/21/2020)");
  EXPECT_EQ(Resource(L"TXT", 504), version);
  // Only language 2052 carries them.
  EXPECT_EQ(
      ::FindResourceExW(module_.get(), L"XML", MAKEINTRESOURCEW(501), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
      nullptr);
}

TEST_F(ResourcesDescriptor, XmlFollowsItsInvariants) {
  std::string xml = Resource(L"XML", 501);
  ASSERT_FALSE(xml.empty());
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n", 0), 0u) << "declaration first, no BOM";
  EXPECT_EQ(xml.find('\n'), xml.find("\r\n") + 1);
  for (size_t at = xml.find('\n'); at != std::string::npos; at = xml.find('\n', at + 1)) ASSERT_EQ(xml[at - 1], '\r');

  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      xml, m,
      std::regex("<download size=\"(\\d+)\" name=\"([a-z]+_downloader_1000_([0-9a-f]{8})\\.exe)\" version=\"1\">")));
  const long long size = std::stoll(m[1]);
  const std::string name = m[2], namedDigest = m[3];

  // Each list: a size attribute, then item_0..item_{size-1} in order, nothing else.
  auto items = [&](const std::string& list, const std::string& valuePattern) {
    size_t open = xml.find("\t<" + list + " size=\"");
    size_t close = xml.find("\t</" + list + ">");
    // Not ASSERT, which would need a function returning void.
    EXPECT_NE(open, std::string::npos);
    EXPECT_NE(close, std::string::npos);
    std::string body = xml.substr(open, close - open);
    int declared = std::stoi(body.substr(body.find('"') + 1));
    std::vector<std::string> values;
    std::regex item("\t\t<item_(\\d+) value=\"(" + valuePattern + ")\"/>\r\n");
    int index = 0;
    // An item of the wrong form is passed over by the search, and then shows as a jump in the
    // index or as too few values.
    for (auto it = std::sregex_iterator(body.begin(), body.end(), item); it != std::sregex_iterator(); ++it, ++index) {
      EXPECT_EQ(std::stoi((*it)[1]), index);
      values.push_back((*it)[2]);
    }
    EXPECT_EQ(static_cast<int>(values.size()), declared) << list;
    return values;
  };
  std::vector<std::string> mirrors = items("url", "https://[a-z0-9.-]+/download/[^\"]+");
  std::vector<std::string> digests = items("hash", "[0-9A-F]{32}");

  ASSERT_EQ(mirrors.size(), 6u);
  for (const std::string& url : mirrors) EXPECT_EQ(url.substr(url.size() - name.size()), name);
  // One digest, plus one for each started block of 1048576 bytes: a size of 2500000 gives (2500000
  // + 1048575) / 1048576 = 3, so 4 digests.
  EXPECT_EQ(static_cast<long long>(digests.size()), 1 + (size + 1048575) / 1048576);
  ASSERT_FALSE(digests.empty());
  // The list writes digests in capitals and the file name uses lower case, so the first 8 digits
  // are lowered before comparing.
  std::string first = digests[0].substr(0, 8);
  for (char& c : first) c = static_cast<char>(tolower(c));
  EXPECT_EQ(first, namedDigest);
}

}  // namespace
}  // namespace tavrix
