/*
 * Tells which Windows this is, derives a machine identifier from network adapter addresses, and
 * makes fresh ids. The version functions ask several sources in turn and fall back when one gives
 * no usable number. For the machine identifier, an adapter list passes through ComputeMachineId,
 * which formats, selects and sorts the addresses, and GetMachineId keeps the result in a cache.
 * That cache and the last random id are process-wide, each behind its own lock. GetMachineId takes
 * the lister and the physical test from Services(), so replacing those services calls for
 * ResetMachineIdCache.
 */
#include "system/os_info.h"

#include <windows.h>

#include <iphlpapi.h>
#include <lm.h>
#include <objbase.h>
// ntsecapi.h declares RtlGenRandom (advapi32 SystemFunction036).
#include <ntsecapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/handles.h"
#include "base/log.h"
#include "base/system_library.h"
#include "base/test_mode.h"
#include "portable/md5.h"
#include "system/registry.h"
#include "system/services.h"

namespace tavrix {
namespace {

// Hardware-address prefixes of virtual adapters, searched for exactly as
// written (addresses are formatted in lower case, so the upper-case ones
// never match; kept as the reports have always been computed).
const char* const kVirtualAdapterPrefixes[] = {"00-05-69", "00-0C-29", "00-50-56", "00-1c-14", "00-1C-42",
                                               "00-03-FF", "00-0F-4B", "00-16-3E", "08-00-27"};

// Registry key names compare without regard to case, so the mixed-case GUID here and the
// upper-case one below name the same device class.
const char kAdapterClassKey[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002bE10318}";
const char kNetworkKey[] = "SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

// Only a first try: ReadAdapterList grows the buffer to the size the system asks for when this is
// too small.
constexpr ULONG kFirstAdapterBufferSize = 648;

// An empty id means that none has been found yet, so the next GetMachineId computes again.
struct MachineIdCache {
  std::mutex lock;
  std::string id;
};

// A function-local static is built on first use, thread-safely, so a call during static
// initialisation finds it ready.
MachineIdCache& IdCache() {
  static MachineIdCache cache;
  return cache;
}

// The id stays empty until NewRandomId has succeeded once in this process.
struct RandomIdStore {
  std::mutex lock;
  std::string id;
};

RandomIdStore& RandomStore() {
  static RandomIdStore store;
  return store;
}

// RtlGetNtVersionNumbers of ntdll; false when it is missing.
bool NtVersionNumbers(uint32_t* major, uint32_t* minor, uint32_t* build) {
  using Fn = void(WINAPI*)(DWORD*, DWORD*, DWORD*);
  // Looked up at run time because the function is an undocumented export; it returns nothing, so a
  // missing export is the one failure this can report.
  auto fn = SystemFunction<Fn>(L"ntdll.dll", "RtlGetNtVersionNumbers");
  if (!fn) return false;
  // The function writes DWORDs, a different type from uint32_t here, so the values go through
  // locals and not through cast pointers.
  DWORD a = 0, b = 0, c = 0;
  fn(&a, &b, &c);
  *major = a;
  *minor = b;
  *build = c;
  return true;
}

// GetVersionExW with the extended record, then with the short one.
bool ExtendedVersion(uint32_t* major, uint32_t* minor, uint32_t* build) {
  // The extended record begins with the same fields as the short one, which is why both calls can
  // use it through the same cast.
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  BOOL ok = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
  if (!ok) {
    // The size field tells the system which record it is given; a system that refuses the long one
    // may still take the short one.
    info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    ok = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
  }
#pragma GCC diagnostic pop
  // The outputs are left as they were on failure, so callers see the zeros they started with.
  if (!ok) return false;
  *major = info.dwMajorVersion;
  *minor = info.dwMinorVersion;
  *build = info.dwBuildNumber;
  return true;
}

// Sorts the ":"-joined items, so that the order in which the adapters were listed does not change
// the identifier: "b:a" and "a:b" both give "a:b". Duplicates stay. The addresses use "-" inside,
// so splitting at ":" never cuts one.
std::string JoinSorted(const std::string& list) {
  if (list.find(':') == std::string::npos) return list;
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t colon = list.find(':', start);
    items.push_back(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  std::sort(items.begin(), items.end());
  std::string joined;
  for (const std::string& item : items) {
    if (!joined.empty()) joined += ':';
    joined += item;
  }
  return joined;
}

void AppendItem(std::string* list, const std::string& item) {
  if (!list->empty()) *list += ':';
  *list += item;
}

}  // namespace

bool Is64BitWindows() {
  // The end-to-end tests show the road of a 64-bit package on 32-bit Windows.
  if (TestHookOr(TestHook::kWindowsBits, std::string()) == "32") return false;
  using NativeInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
  // kernel32 is loaded in every Windows process, so its handle needs no load and no release. The
  // native query matters under WOW64, where GetSystemInfo describes the emulated 32-bit processor.
  auto native = reinterpret_cast<NativeInfoFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32"), "GetNativeSystemInfo")));
  SYSTEM_INFO info{};
  if (native) {
    native(&info);
  } else {
    ::GetSystemInfo(&info);
  }
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

// The ntdll numbers come first because GetVersionExW may report an older version to a program
// whose manifest does not name the running one. When both sources fail, all three outputs are 0.
void GetWindowsVersion(uint32_t* major, uint32_t* minor, uint32_t* build) {
  uint32_t a = 0, b = 0, c = 0;
  // The result can be ignored: on failure the locals stay 0, and major 0 starts the fallback.
  NtVersionNumbers(&a, &b, &c);
  if (a == 0) ExtendedVersion(&a, &b, &c);
  *major = a;
  *minor = b;
  *build = c;
}

std::string WindowsNameFor(uint32_t major, uint32_t minor, uint32_t build) {
  // Windows 11 still reports major 10, so the build decides before the major does. The mask drops
  // the flag bits: 0xF0004A61 becomes 0x4A61, which is 19041 and gives "win10", while unmasked it
  // would pass as 22000 or more.
  if ((build & 0xFFFF) >= 22000) return "win11";
  if (major >= 10) return "win10";
  if (major == 6) {
    switch (minor) {
      case 3:
        return "win8.1";
      case 2:
        return "win8";
      case 1:
        return "win7";
      case 0:
        return "vista";
      default:
        return "unknown";
    }
  }
  // Every major below 6 ends here, also the 0 of a version that could not be read.
  return "xp";
}

std::string GetWindowsName() {
  uint32_t major = 0, minor = 0, build = 0;
  GetWindowsVersion(&major, &minor, &build);
  return WindowsNameFor(major, minor, build);
}

bool IsWindows7OrLater() {
  uint32_t major = 0, minor = 0, build = 0;
  WKSTA_INFO_100* info = nullptr;
  // The buffer is allocated by the call and has to go back through NetApiBufferFree.
  if (::NetWkstaGetInfo(nullptr, 100, reinterpret_cast<LPBYTE*>(&info)) == NERR_Success && info) {
    major = info->wki100_ver_major;
    minor = info->wki100_ver_minor;
    ::NetApiBufferFree(info);
  } else {
    if (info) ::NetApiBufferFree(info);
    NtVersionNumbers(&major, &minor, &build);
  }
  // Written before the last fallback, so "0,0" in the log means that the first two sources gave
  // nothing, not that the answer below rests on 0.
  WriteLog("Window Version : %d,%d", static_cast<int>(major), static_cast<int>(minor));
  if (major == 0) ExtendedVersion(&major, &minor, &build);
  return major > 6 || (major == 6 && minor >= 1);
}

bool IsVistaOrLater() {
  uint32_t major = 0, minor = 0, build = 0;
  // A version capped for lack of a manifest entry is still 6.2, so the cap does not disturb a test
  // for major 6. A failed query counts as older.
  return ExtendedVersion(&major, &minor, &build) && major >= 6;
}

std::string FormatAdapterAddress(const std::vector<uint8_t>& address) {
  // Zero-filled, so a short address is padded: the bytes 00 1C 42 give "00-1c-42-00-00-00".
  uint8_t b[6] = {};
  for (size_t i = 0; i < 6 && i < address.size(); ++i) b[i] = address[i];
  char text[32];
  std::snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
  return text;
}

AdapterListResult ReadAdapterList() {
  AdapterListResult result;
  ULONG size = kFirstAdapterBufferSize;
  std::vector<unsigned char> buffer(size);
  DWORD rc = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  // On overflow the call has put the needed size into `size`. There is one retry; if the list has
  // grown again by then, the result is a failure.
  if (rc == ERROR_BUFFER_OVERFLOW) {
    buffer.assign(size, 0);
    rc = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  }
  if (rc != ERROR_SUCCESS) return result;
  // Set only after a successful read, so callers can tell an unreadable list from an empty one.
  result.ok = true;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); adapter; adapter = adapter->Next) {
    NetworkAdapter entry;
    entry.name = adapter->AdapterName;
    // The reported length is cut to the size of the array, then raised to at least six bytes,
    // which the array has room for; a length of 0 thus copies six bytes of it.
    UINT length = adapter->AddressLength < sizeof adapter->Address ? adapter->AddressLength : sizeof adapter->Address;
    entry.address.assign(adapter->Address, adapter->Address + (length < 6 ? 6 : length));
    result.adapters.push_back(std::move(entry));
  }
  return result;
}

// Two independent tests, the cheaper first: the adapter's own connection key, then a search of the
// class key for the entry whose NetCfgInstanceId is the adapter name.
bool IsPhysicalAdapter(const std::string& adapterName) {
  {
    libtessera::CMyRegKey connection;
    if (connection.Open(Services().machineRoot, std::string(kNetworkKey) + "\\" + adapterName + "\\Connection") ==
        ERROR_SUCCESS) {
      std::string instance;
      if (connection.ReadStringChecked("PnpInstanceID", &instance, 260) == ERROR_SUCCESS &&
          instance.compare(0, 4, ";PCI") == 0) {
        return true;
      }
    }
  }
  libtessera::CMyRegKey classKey;
  if (classKey.Open(Services().machineRoot, kAdapterClassKey) != ERROR_SUCCESS) return false;
  DWORD subKeys = 0, values = 0;
  if (classKey.QueryInfo(&subKeys, &values) != ERROR_SUCCESS) return false;
  // An entry that cannot be opened or carries no instance id is skipped, so that one odd subkey
  // does not end the search.
  for (DWORD i = 0; i < subKeys; ++i) {
    std::string name;
    if (classKey.EnumKey(i, &name) != ERROR_SUCCESS) continue;
    libtessera::CMyRegKey entry;
    if (entry.Open(classKey.get(), name) != ERROR_SUCCESS) continue;
    std::string instanceId;
    if (entry.ReadStringChecked("NetCfgInstanceId", &instanceId, 260) != ERROR_SUCCESS) continue;
    if (instanceId != adapterName) continue;
    uint32_t characteristics = 0;
    // One bit of several in the value: 0x84 has it set and passes, 0x29 does not.
    if (entry.ReadDwordChecked("Characteristics", &characteristics) == ERROR_SUCCESS && (characteristics & 0x4)) {
      return true;
    }
  }
  return false;
}

// One pass over the list fills two results: `identifier` from the physical adapters at any
// position, `candidates` from the first three positions only. The candidates count only when no
// adapter was physical.
std::string ComputeMachineId(const AdapterLister& lister, const PhysicalAdapterTest& isPhysical) {
  std::string identifier;
  AdapterListResult list = lister();
  if (!list.ok) {
    ::OutputDebugStringA("failed to call GetAdaptersInfo\n");
    return identifier;
  }
  std::string candidates;
  for (size_t index = 0; index < list.adapters.size(); ++index) {
    const NetworkAdapter& adapter = list.adapters[index];
    std::string address = FormatAdapterAddress(adapter.address);
    if (index < 3) {
      bool virtualSeen = false;
      for (const char* prefix : kVirtualAdapterPrefixes) {
        if (candidates.find(prefix) != std::string::npos) virtualSeen = true;
      }
      if (!virtualSeen) AppendItem(&candidates, address);
    }
    if (isPhysical(adapter.name)) AppendItem(&identifier, address);
  }
  if (identifier.empty()) {
    if (!candidates.empty()) {
      identifier = candidates;
    } else {
      // Reached when the first list was read but held no adapter. The second answer is used
      // without the physical test, and if it is empty or fails too, so is the identifier.
      AdapterListResult again = lister();
      for (size_t index = 0; again.ok && index < again.adapters.size() && index < 3; ++index) {
        AppendItem(&identifier, FormatAdapterAddress(again.adapters[index].address));
      }
    }
  }
  return JoinSorted(identifier);
}

std::string GetMachineId() {
  MachineIdCache& cache = IdCache();
  std::lock_guard<std::mutex> guard(cache.lock);
  // Computed with the lock held, so threads arriving together share one computation. The lister
  // and the test must therefore not call GetMachineId themselves, as the mutex is not recursive.
  if (cache.id.empty()) cache.id = ComputeMachineId(Services().listAdapters, Services().isPhysicalAdapter);
  return cache.id;
}

void ResetMachineIdCache() {
  MachineIdCache& cache = IdCache();
  std::lock_guard<std::mutex> guard(cache.lock);
  cache.id.clear();
}

std::string NewGuidText() {
  GUID guid{};
  if (FAILED(::CoCreateGuid(&guid))) return {};
  // 32 digits and the terminator fit. The fields print in the order of the usual GUID notation, so
  // {4D36E972-E325-11CE-BFC1-08002BE10318} becomes "4D36E972E32511CEBFC108002BE10318".
  char text[40];
  std::snprintf(text, sizeof text, "%08lX%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

std::string NewRandomId() {
  // The system's generator: the C runtime's rand() starts from the same seed
  // on every thread, which gave every install the same id.
  unsigned char bytes[16] = {};
  if (!::SystemFunction036(bytes, sizeof bytes)) {
    GUID guid{};  // version 4 GUIDs come from the same generator
    if (FAILED(::CoCreateGuid(&guid))) return {};
    std::memcpy(bytes, &guid, sizeof bytes);
  }
  std::string id;
  for (unsigned char byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    id += pair;
  }
  // Only a complete id reaches the store; after a failure above, LastRandomId goes on giving the
  // earlier one.
  RandomIdStore& store = RandomStore();
  std::lock_guard<std::mutex> guard(store.lock);
  store.id = id;
  return id;
}

std::string LastRandomId() {
  RandomIdStore& store = RandomStore();
  std::lock_guard<std::mutex> guard(store.lock);
  return store.id;
}

}  // namespace tavrix
