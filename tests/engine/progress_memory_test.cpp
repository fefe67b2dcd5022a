// The progress shared memory: opened only (never created), "pos:N" written
// after each change, never past the end of a mapping, and a missing or
// unsuitable mapping only costs three log lines.
#include "engine/progress_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/handles.h"
#include "base/log.h"
#include "support/test_env.h"
#include "system/os_info.h"

namespace tavrix {
namespace {

class SetupProgressMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    GetLog().SetPath(dir_ / L"install.log");
    std::string id = NewGuidText();
    name_ = L"TavrixProgressTest" + std::wstring(id.begin(), id.end());
  }
  std::string LogText() { return test::ReadFileBytes(dir_ / L"install.log"); }
  // Creates the mapping as a parent program would and maps a view of it.
  char* CreateMapping(DWORD size, DWORD protect = PAGE_READWRITE) {
    mapping_.reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, protect, 0, size, name_.c_str()));
    if (!mapping_) return nullptr;
    view_.reset(
        ::MapViewOfFile(mapping_.get(), protect == PAGE_READONLY ? FILE_MAP_READ : FILE_MAP_ALL_ACCESS, 0, 0, 0));
    return static_cast<char*>(view_.get());
  }

  test::TempDir dir_{L"progress"};
  std::wstring name_;
  unique_handle mapping_;
  unique_view view_;
};

TEST_F(SetupProgressMemory, MissingNameLogsThreeLinesAndCreatesNothing) {
  ProgressSharedMemory memory;
  EXPECT_FALSE(memory.Open(name_));
  EXPECT_FALSE(memory.IsOpen());
  memory.WritePosition(500);  // the run goes on

  std::string log = LogText();
  std::string narrowName(name_.begin(), name_.end());
  EXPECT_NE(log.find("Create Shared Memory fail! -- " + narrowName + " "), std::string::npos) << log;
  EXPECT_NE(log.find("Create Shared Memory fail! ---1 2 "), std::string::npos) << log;
  EXPECT_NE(log.find("Create Shared Memory fail! 2 "), std::string::npos) << log;
  unique_handle probe(::OpenFileMappingW(FILE_MAP_READ, FALSE, name_.c_str()));
  EXPECT_FALSE(probe.valid()) << "the setup must never create the mapping";
}

TEST_F(SetupProgressMemory, ParentReadsEveryPosition) {
  char* parentView = CreateMapping(4096);
  ASSERT_NE(parentView, nullptr);
  ProgressSharedMemory memory;
  ASSERT_TRUE(memory.Open(name_));
  EXPECT_EQ(memory.Capacity(), 4096u);
  for (int position : {0, 7, 500, 1000}) {
    memory.WritePosition(position);
    EXPECT_STREQ(parentView, ("pos:" + std::to_string(position)).c_str());
  }
  std::string log = LogText();
  EXPECT_NE(log.find("Create Shared Memory success!"), std::string::npos);
  EXPECT_EQ(log.find("---1"), std::string::npos);
}

TEST(SetupProgressText, TextThatDoesNotFitIsNotWrittenAtAll) {
  char buffer[16];
  std::memset(buffer, 'Z', sizeof buffer);
  EXPECT_EQ(ProgressSharedMemory::WriteBounded(buffer, 8, "pos:50"), 7u);
  EXPECT_STREQ(buffer, "pos:50");
  EXPECT_EQ(ProgressSharedMemory::WriteBounded(buffer, 8, "pos:1000"), 0u) << "nine bytes";
  EXPECT_STREQ(buffer, "pos:50");
  EXPECT_EQ(ProgressSharedMemory::WriteBounded(buffer, 8, "pos:100"), 8u);
  EXPECT_STREQ(buffer, "pos:100");
  for (int i = 8; i < 16; ++i) EXPECT_EQ(buffer[i], 'Z') << i;
  EXPECT_EQ(ProgressSharedMemory::WriteBounded(buffer, 0, ""), 0u);
}

TEST_F(SetupProgressMemory, SmallMappingIsBoundedBySectionOrPage) {
  // An 8-byte section: the capacity is its size where the system reports
  // it, and never more than the page its view spans.
  char* parentView = CreateMapping(8);
  ASSERT_NE(parentView, nullptr);
  ProgressSharedMemory memory;
  ASSERT_TRUE(memory.Open(name_));
  EXPECT_GE(memory.Capacity(), 8u);
  EXPECT_LE(memory.Capacity(), 4096u);
  memory.WritePosition(50);
  EXPECT_STREQ(parentView, "pos:50");
}

TEST_F(SetupProgressMemory, NameOwnedByAnotherKindOfObjectIsRefused) {
  unique_handle event(::CreateEventW(nullptr, TRUE, FALSE, name_.c_str()));
  ASSERT_TRUE(event.valid());
  ProgressSharedMemory memory;
  EXPECT_FALSE(memory.Open(name_));
  memory.WritePosition(10);
  EXPECT_NE(LogText().find("Create Shared Memory fail! ---1 "), std::string::npos);
  EXPECT_EQ(::WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the event is untouched";
}

}  // namespace
}  // namespace tavrix
