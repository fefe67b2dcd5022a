// The one-run lock: two real runs meet, a squatted name is ignored.
#include "entry/single_run.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/text_convert.h"
#include "support/test_env.h"

namespace tavrix {
namespace {

TEST(AppSingleRunLock, SecondRunIsRefusedUntilTheFirstReleases) {
  SingleRunLock first, second, third;
  ASSERT_TRUE(first.Acquire(L"LockTest Real"));
  EXPECT_FALSE(second.Acquire(L"LockTest Real"));
  first.Release();
  EXPECT_TRUE(third.Acquire(L"LockTest Real"));
}

// Names a process that is no administrator holds are skipped: the run goes
// on, and two real runs still meet on the first free name. With every name
// squatted the run still goes on.
TEST(AppSingleRunLock, SquattedNamesNeverStopARun) {
  const std::wstring product = L"LockTest Squatted";
  unique_handle squatter = test::MakeSquattingMutex(SingleRunLockName(product));
  ASSERT_TRUE(squatter.valid());
  SingleRunLock first, second;
  ASSERT_TRUE(first.Acquire(product));
  EXPECT_FALSE(second.Acquire(product)) << "two real runs must still meet";
  first.Release();

  std::vector<unique_handle> everyName;
  for (int index = 0; index < kSingleRunLockNames; ++index) {
    everyName.push_back(test::MakeSquattingMutex(SingleRunLockName(product, index)));
  }
  SingleRunLock alone;
  EXPECT_TRUE(alone.Acquire(product));
}

TEST(AppSingleRunLock, RecognisesItsObjectNames) {
  const struct {
    const wchar_t* objectName;
    bool isLock;
  } cases[] = {
      {L"\\Sessions\\1\\BaseNamedObjects\\TavrixSetupRun.Tavrix", true},
      {L"\\BaseNamedObjects\\TavrixSetupRun.Tavrix.7", true},
      {L"\\BaseNamedObjects\\tavrixsetuprun.TAVRIX.1", true},
      {L"\\BaseNamedObjects\\TavrixSetupRun.Tavrix.8", false},
      {L"\\BaseNamedObjects\\TavrixSetupRun.Tavrix Pro", false},
      {L"\\BaseNamedObjects\\Other", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSingleRunLockObject(c.objectName, L"Tavrix"), c.isLock) << WideToUtf8(c.objectName);
  }
}

}  // namespace
}  // namespace tavrix
