/*
 * Opens a named file mapping that already exists, works out how many of its bytes may be written,
 * and puts position texts at its start. Open logs around Map, which sets the handle, the view and
 * the capacity in that order and releases what it holds on failure. WritePosition relies on that
 * capacity as its bound and does nothing while no view is mapped. Writing and closing share one
 * lock.
 */
#include "engine/progress_memory.h"

#include <cstring>

#include "base/log.h"
#include "base/text_convert.h"

namespace tavrix {
namespace {

constexpr DWORD kWritableProtection = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// Bytes from `base` to the end of its committed, writable region.
size_t WritableBytesAt(void* base) {
  MEMORY_BASIC_INFORMATION info{};
  if (::VirtualQuery(base, &info, sizeof info) != sizeof info) return 0;
  // A guard page counts as not writable, because the first touch of one raises an exception.
  if (info.State != MEM_COMMIT || (info.Protect & kWritableProtection) == 0 || (info.Protect & PAGE_GUARD)) return 0;
  auto offset = static_cast<size_t>(static_cast<char*>(base) - static_cast<char*>(info.BaseAddress));
  return info.RegionSize > offset ? info.RegionSize - offset : 0;
}

// The size the mapping was created with, from the section itself (looked up
// at run time in ntdll); 0 when it cannot be asked.
size_t SectionSize(HANDLE mapping) {
  struct SectionBasicInformation {
    void* baseAddress;
    ULONG attributes;
    LARGE_INTEGER size;
  };
  using NtQuerySectionFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<NtQuerySectionFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySection")));
  // Without the export the size stays unknown, and Map falls back on the view's region alone.
  if (!query) return 0;
  SectionBasicInformation info{};
  ULONG returned = 0;
  if (query(mapping, 0 /* SectionBasicInformation */, &info, sizeof info, &returned) < 0) return 0;
  return info.size.QuadPart > 0 ? static_cast<size_t>(info.size.QuadPart) : 0;
}

}  // namespace

std::string ProgressSharedMemory::PositionText(int position) { return "pos:" + std::to_string(position); }

bool ProgressSharedMemory::Open(const std::wstring& name) {
  bool ok = Map(name);
  if (ok) {
    WriteLog("Create Shared Memory success!\n");
  } else {
    WriteLog("Create Shared Memory fail! %d \n", static_cast<int>(lastError_));
  }
  return ok;
}

bool ProgressSharedMemory::Map(const std::wstring& name) {
  // Drops an earlier mapping first, so a failed reopening leaves nothing mapped.
  Close();
  WriteLog("Create Shared Memory fail! -- %s \n", WideToOem(name).c_str());
  mapping_.reset(::OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str()));
  if (!mapping_) {
    lastError_ = ::GetLastError();
    WriteLog("Create Shared Memory fail! ---1 %d \n", static_cast<int>(lastError_));
    return false;
  }
  view_.reset(::MapViewOfFile(mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!view_) {
    lastError_ = ::GetLastError();
    WriteLog("Create Shared Memory fail! ---2 %d \n", static_cast<int>(lastError_));
    mapping_.reset();
    return false;
  }
  // The view spans whole pages; a mapping made smaller than a page ends
  // where its section ends.
  capacity_ = WritableBytesAt(view_.get());
  size_t sectionSize = SectionSize(mapping_.get());
  // A region of 4096 bytes and a section of 100 give 100; a section size of 0 means unknown and
  // leaves 4096.
  if (sectionSize > 0 && sectionSize < capacity_) capacity_ = sectionSize;
  if (capacity_ == 0) {  // mapped, but not for writing
    lastError_ = ERROR_ACCESS_DENIED;
    WriteLog("Create Shared Memory fail! ---2 %d \n", static_cast<int>(lastError_));
    view_.reset();
    mapping_.reset();
    return false;
  }
  return true;
}

void ProgressSharedMemory::WritePosition(int position) {
  // Taken before view_ is tested, so Close cannot unmap it between the test and the copy.
  std::lock_guard<std::mutex> lock(writeLock_);
  if (!view_) return;
  WriteBounded(view_.get(), capacity_, PositionText(position));
}

size_t ProgressSharedMemory::WriteBounded(void* destination, size_t capacity, const std::string& text) {
  // The extra byte is the terminating zero: "pos:500" has 7 characters, so a capacity of 8 takes
  // it and 7 writes nothing.
  if (text.size() + 1 > capacity) return 0;
  std::memcpy(destination, text.c_str(), text.size() + 1);
  return text.size() + 1;
}

void ProgressSharedMemory::Close() {
  std::lock_guard<std::mutex> lock(writeLock_);
  view_.reset();
  mapping_.reset();
  capacity_ = 0;
}

}  // namespace tavrix
