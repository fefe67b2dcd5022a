/*
 * Checks how the system is named and identified: version numbers become a Windows name, adapter
 * addresses become a machine id, and GUIDs and random ids come out well formed and different. The
 * naming and id rules run on made-up input passed in as arguments, and the caching test swaps in
 * fake services for its own scope. The fixture at the end writes adapter keys under
 * HKEY_LOCAL_MACHINE, so it needs the right to do that, and removes them after each test.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "portable/md5.h"
#include "system/os_info.h"
#include "system/services.h"
#include "system_fixture.h"

namespace tavrix {
namespace {

NetworkAdapter Adapter(const std::string& name, std::vector<uint8_t> address) { return {name, std::move(address)}; }

// For 10.0 the build decides: 22000 is win11 and 21999 is win10. The high flag bits have to be
// dropped before comparing, or 0xF0000000 | 19045 would count as win11. Version 6.4 is unknown,
// not taken for its neighbour win8.1.
TEST(SystemIdentity, WindowsNamesByVersion) {
  struct Case {
    uint32_t major, minor, build;
    const char* name;
  } cases[] = {
      {10, 0, 22631, "win11"},
      {10, 0, 22000, "win11"},
      {10, 0, 0xF0000000u | 22631, "win11"},  // flag bits of RtlGetNtVersionNumbers
      {10, 0, 21999, "win10"},
      {10, 0, 0xF0000000u | 19045, "win10"},
      {6, 3, 9600, "win8.1"},
      {6, 2, 9200, "win8"},
      {6, 1, 7601, "win7"},
      {6, 0, 6002, "vista"},
      {6, 4, 9841, "unknown"},
      {5, 1, 2600, "xp"},
      {11, 0, 100, "win10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WindowsNameFor(c.major, c.minor, c.build), c.name);
  }
}

TEST(SystemIdentity, ThisSystemIs64BitWindows7OrLater) {
  EXPECT_TRUE(Is64BitWindows());
  EXPECT_TRUE(IsWindows7OrLater());
  EXPECT_TRUE(IsVistaOrLater());
  uint32_t major = 0, minor = 0, build = 0;
  GetWindowsVersion(&major, &minor, &build);
  EXPECT_GE(major, 6u);
  // Ties the cached or direct name lookup to the version call: both must rest on the same numbers.
  EXPECT_EQ(GetWindowsName(), WindowsNameFor(major, minor, build));
}

// Physical adapters, when there are some, are the only ones used, wherever they stand in the list.
// Without them, candidates are taken in list order, at most three, and a virtual prefix is the
// last to enter. With a, vmware, b the walk takes a and vmware and stops before b. The chosen
// addresses are then sorted as text, so the list order does not show in the id.
TEST(SystemIdentity, MachineIdRulesOverMadeUpAdapterLists) {
  const std::vector<uint8_t> vmware = {0x00, 0x50, 0x56, 0xC0, 0x00, 0x01};
  const std::vector<uint8_t> a = {0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03};
  const std::vector<uint8_t> b = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  const std::vector<uint8_t> c = {0x0C, 0x29, 0x00, 0x11, 0x22, 0x33};
  const std::vector<uint8_t> d = {0x00, 0x0C, 0x29, 0x11, 0x22, 0x33};
  const std::vector<uint8_t> e = {0x02, 0x00, 0x00, 0x00, 0x00, 0x09};
  struct Case {
    const char* what;
    std::vector<NetworkAdapter> adapters;
    std::vector<std::string> physical;
    std::string expected;
  } cases[] = {
      {"no physical adapter: the first three become candidates, sorted",
       {Adapter("n1", a), Adapter("n2", b), Adapter("n3", d), Adapter("n4", e)},
       {},
       "00-0c-29-11-22-33:10-20-30-40-50-60:aa-bb-cc-01-02-03"},
      {"a virtual prefix in the list stops later candidates",
       {Adapter("n1", vmware), Adapter("n2", a), Adapter("n3", b)},
       {},
       "00-50-56-c0-00-01"},
      {"a virtual prefix after the first still enters itself",
       {Adapter("n1", a), Adapter("n2", vmware), Adapter("n3", b)},
       {},
       "00-50-56-c0-00-01:aa-bb-cc-01-02-03"},
      {"upper-case prefixes never match lower-case addresses",
       {Adapter("n1", d), Adapter("n2", a)},
       {},
       "00-0c-29-11-22-33:aa-bb-cc-01-02-03"},
      {"physical adapters win, sorted whatever the order",
       {Adapter("n1", a), Adapter("n2", vmware), Adapter("n3", b)},
       {"n3", "n1"},
       "10-20-30-40-50-60:aa-bb-cc-01-02-03"},
      {"a physical fourth adapter counts too",
       {Adapter("n1", a), Adapter("n2", b), Adapter("n3", c), Adapter("n4", e)},
       {"n4"},
       "02-00-00-00-00-09"},
      {"no adapters at all", {}, {}, ""},
      {"short addresses are padded with zero bytes", {Adapter("n1", {0x01, 0x02})}, {"n1"}, "01-02-00-00-00-00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both lambdas refer to the current case, so they must not outlive this pass of the loop.
    AdapterLister lister = [&] { return AdapterListResult{true, c.adapters}; };
    PhysicalAdapterTest physical = [&](const std::string& name) {
      for (const std::string& p : c.physical) {
        if (p == name) return true;
      }
      return false;
    };
    EXPECT_EQ(ComputeMachineId(lister, physical), c.expected);
  }
}

// A failed listing gives an empty id that must not be kept, or the id would stay empty after the
// adapters can be read. The calls go: listed and failed (1), listed again (2), answered from the
// cache (still 2). The counts hold only if no id is cached when the test starts.
TEST(SystemIdentity, MachineIdIsCachedOnlyOnceNotEmpty) {
  int calls = 0;
  bool fail = true;
  SystemServices fake;
  fake.listAdapters = [&] {
    ++calls;
    if (fail) return AdapterListResult{};
    return AdapterListResult{true, {Adapter("n1", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF})}};
  };
  fake.isPhysicalAdapter = [](const std::string&) { return false; };
  ScopedSystemServices scoped(fake);
  EXPECT_EQ(GetMachineId(), "");
  EXPECT_EQ(calls, 1);
  fail = false;
  EXPECT_EQ(GetMachineId(), "aa-bb-cc-dd-ee-ff");
  EXPECT_EQ(GetMachineId(), "aa-bb-cc-dd-ee-ff");
  EXPECT_EQ(calls, 2);
}

TEST(SystemIdentity, RealAdapterListGivesWellFormedAddresses) {
  AdapterListResult list = ReadAdapterList();
  if (!list.ok) GTEST_SKIP() << "this machine reports no adapters";
  for (const NetworkAdapter& adapter : list.adapters) {
    EXPECT_FALSE(adapter.name.empty());
    EXPECT_GE(adapter.address.size(), 6u);
  }
  // Each address gives 17 characters and each joint one more, so n items have 18n - 1: three make
  // 53, and 53 + 1 divides by 18. An empty id fails here, since 1 does not.
  std::string id = GetMachineId();
  // Items of 17 characters joined by ":".
  EXPECT_EQ((id.size() + 1) % 18, 0u) << id;
}

TEST(SystemIdentity, GuidTextIsThirtyTwoUpperCaseHexDigits) {
  std::string first = NewGuidText();
  std::string second = NewGuidText();
  ASSERT_EQ(first.size(), 32u);
  for (char c : first) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << c;
  EXPECT_NE(first, second);
}

// Each install asks on a fresh thread: the ids must not repeat (the C
// runtime's rand() starts from seed 1 on every thread).
TEST(SystemIdentity, RandomIdsOnFreshThreadsDiffer) {
  std::string ids[2];
  // The join is in the loop body, so the threads run one after the other. That keeps the captured
  // reference valid and makes ids[1] the last id made, which LastRandomId must then report on this
  // thread too.
  for (std::string& id : ids) std::thread([&id] { id = NewRandomId(); }).join();
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(LastRandomId(), ids[1]);
  for (const std::string& id : ids) {
    ASSERT_EQ(id.size(), 32u);
    for (char c : id) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f')) << c;
  }
}

// Made-up adapters in the network keys of the test prefix.
class SystemPhysicalAdapter : public testing::Test {
 protected:
  // Both paths end in a backslash so that a key name can be appended directly.
  static constexpr const char* kNetwork =
      "SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";
  static constexpr const char* kClass =
      "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002bE10318}\\";

  // Deletes in the order of recording, also when an assertion ended the test early.
  ~SystemPhysicalAdapter() override {
    for (const std::string& key : created_) test::DeleteMachineKeyTree(key);
  }
  // Records the path for the destructor; the caller closes the returned key.
  HKEY Create(const std::string& path) {
    HKEY key = nullptr;
    ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    created_.push_back(path);
    return key;
  }
  void Connection(const std::string& adapter, const std::string& pnp) {
    HKEY key = Create(kNetwork + adapter + "\\Connection");
    ::RegSetValueExA(key, "PnpInstanceID", 0, REG_SZ, reinterpret_cast<const BYTE*>(pnp.c_str()),
                     static_cast<DWORD>(pnp.size() + 1));
    ::RegCloseKey(key);
    // Creating the Connection key also made the adapter key above it, which would stay behind if
    // it were not recorded as well.
    created_.push_back(kNetwork + adapter);
  }
  // The entry is tied to its adapter by the NetCfgInstanceId value, not by the key's name, which
  // is just unique. The type parameter lets a test store the same four bytes as something other
  // than a REG_DWORD.
  void ClassEntry(const std::string& adapter, DWORD characteristics, DWORD type = REG_DWORD) {
    std::string sub = test::UniqueName("99");
    HKEY key = Create(kClass + sub);
    ::RegSetValueExA(key, "NetCfgInstanceId", 0, REG_SZ, reinterpret_cast<const BYTE*>(adapter.c_str()),
                     static_cast<DWORD>(adapter.size() + 1));
    ::RegSetValueExA(key, "Characteristics", 0, type, reinterpret_cast<const BYTE*>(&characteristics),
                     sizeof characteristics);
    ::RegCloseKey(key);
  }

  std::vector<std::string> created_;
};

// Either source is enough: -1 has only a connection id, starting with ";PCI", and -3 fails on its
// ROOT id but passes through its class entry with 0x84. -4 has a characteristic that does not
// count, -5 has its value stored as REG_BINARY, and -6 has no keys, so these are not physical.
TEST_F(SystemPhysicalAdapter, PciConnectionOrPhysicalCharacteristicMakesAnAdapterPhysical) {
  std::string base = test::UniqueName("{TEST-ADAPTER-");
  Connection(base + "-1}", ";PCI\\VEN_8086");
  Connection(base + "-2}", "PCI\\VEN_8086&DEV_100E");  // a real-looking id does not pass the first step
  Connection(base + "-3}", "ROOT\\NET\\0000");
  ClassEntry(base + "-3}", 0x84);
  ClassEntry(base + "-4}", 0x1);
  ClassEntry(base + "-5}", 0x4, REG_BINARY);
  struct Case {
    std::string name;
    bool physical;
  } cases[] = {
      {base + "-1}", true},  {base + "-2}", false}, {base + "-3}", true},
      {base + "-4}", false}, {base + "-5}", false}, {base + "-6}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsPhysicalAdapter(c.name), c.physical);
  }
}

}  // namespace
}  // namespace tavrix
