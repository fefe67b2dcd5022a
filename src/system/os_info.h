// Machine and OS identity: the Windows version and its short name, the
// machine identifier carried by the reports and web links, and fresh ids.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrix {

// True when Windows itself is 64-bit (also for this 32-bit program under
// WOW64): the native processor architecture is AMD64 or IA64.
bool Is64BitWindows();

// Major, minor and build number. RtlGetNtVersionNumbers first (its build keeps
// the flag bits in its upper four bits), the extended version query when that
// gives major 0.
void GetWindowsVersion(uint32_t* major, uint32_t* minor, uint32_t* build);
// "win11" (build >= 22000), "win10", "win8.1", "win8", "win7", "vista",
// "unknown" (major 6 with another minor) or "xp".
std::string GetWindowsName();
// The short name for given version numbers (lower 16 bits of the build count).
std::string WindowsNameFor(uint32_t major, uint32_t minor, uint32_t build);
// Workstation information first, then the ntdll numbers, then the extended
// version query; logs "Window Version : %d,%d". True from 6.1 on.
bool IsWindows7OrLater();
// True when the extended version query reports major 6 or more.
bool IsVistaOrLater();

// One network adapter as the adapter list reports it.
struct NetworkAdapter {
  std::string name;              // the adapter name ("{GUID}")
  std::vector<uint8_t> address;  // hardware address bytes (only the first six are used)
};

// Where GetMachineId gets its facts from (SystemServices, services.h): the
// default lister calls GetAdaptersInfo (`ok` false when the list cannot be
// read), the default test is IsPhysicalAdapter.
struct AdapterListResult {
  bool ok = false;
  std::vector<NetworkAdapter> adapters;
};
using AdapterLister = std::function<AdapterListResult()>;
using PhysicalAdapterTest = std::function<bool(const std::string& adapterName)>;

// ":"-joined lower-case hardware addresses of the physical adapters, sorted;
// falls back to the candidate list of the first three adapters (see
// ComputeMachineId). Cached for the process once not empty; the first call
// happens on the dialog thread before other threads read it.
std::string GetMachineId();
// The rules of GetMachineId over a given lister and physical test, without
// the cache. The lister may be called a second time for the last fallback.
std::string ComputeMachineId(const AdapterLister& lister, const PhysicalAdapterTest& isPhysical);
// "%02x-%02x-%02x-%02x-%02x-%02x" of the first six bytes (missing bytes are 0).
std::string FormatAdapterAddress(const std::vector<uint8_t>& address);
// True when the adapter's connection key names a ";PCI" PnP instance, or its
// class key entry has the physical characteristic bit (0x4).
bool IsPhysicalAdapter(const std::string& adapterName);
// The real adapter list (GetAdaptersInfo).
AdapterListResult ReadAdapterList();

// Forgets the cached machine identifier (tests, and when the services change).
void ResetMachineIdCache();

// A new GUID as 32 upper-case hex digits without separators.
std::string NewGuidText();
// 16 bytes of the system's random generator as 32 lower-case hex digits
// (empty when it fails); also kept as the process-wide last random id.
std::string NewRandomId();
std::string LastRandomId();

}  // namespace tavrix
