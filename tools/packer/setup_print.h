// The verify and list commands' output: a summary or JSON for verify, a
// table like `7zz l` for list.
#pragma once

#include <cstdio>
#include <string>

#include "setup_check.h"

namespace tavrix::pack {

void PrintVerifySummary(FILE* out, const std::string& name, const SetupFileReport& report);
void PrintVerifyJson(FILE* out, const std::string& name, const SetupFileReport& report);
void PrintListing(FILE* out, const SetupFileReport& report);

// "YYYY-MM-DD" of a count of days since 1970-01-01.
std::string CivilDate(int64_t days);
// Days since 1970-01-01 of a date (proleptic Gregorian).
int64_t DaysFromCivil(int year, unsigned month, unsigned day);

}  // namespace tavrix::pack
