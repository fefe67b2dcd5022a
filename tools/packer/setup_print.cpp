/*
 * Formats a SetupFileReport for people or for scripts. The three Print functions write to the
 * given stream and take their figures from the report, with header texts read through HeaderField.
 * Small helpers do the digit grouping, JSON quoting and time text, and TimeText builds on
 * CivilDate. CivilDate and DaysFromCivil are inverses that need no time zone or C library
 * calendar.
 */
#include "setup_print.h"

#include <cinttypes>
#include <cstring>

#include "portable/header_field.h"

namespace tavrix::pack {
namespace {

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  // Inserts from the right, so positions further left stay valid: 1234567 becomes 1234,567 and
  // then 1,234,567.
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  return digits;
}

std::string Json(const std::string& text) {
  std::string out = "\"";
  // The unsigned type matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and
  // pass for control characters. They are copied unchanged.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

const char* Bool(bool value) { return value ? "true" : "false"; }

std::string TimeText(uint64_t fileTime) {
  // Blanks as wide as a full date and time keep the columns aligned. This covers 0, which stands
  // for no stored time, and anything before 1970, so the divisions below see no negative value.
  if (fileTime < kUnixEpochAsFileTime) return "                   ";
  const int64_t seconds = static_cast<int64_t>((fileTime - kUnixEpochAsFileTime) / 10000000);
  const int64_t days = seconds / 86400, rest = seconds % 86400;
  char text[64];
  std::snprintf(text, sizeof(text), "%s %02d:%02d:%02d", CivilDate(days).c_str(), static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

}  // namespace

// Howard Hinnant's civil-date algorithms.
int64_t DaysFromCivil(int year, unsigned month, unsigned day) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  year -= month <= 2;
  // Rounds down for negative years too: -1 becomes -400 and so era -1, where plain division would
  // give 0.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  // Days since 1 March. The -3 wraps in unsigned arithmetic but the sum comes out right, giving
  // March 0 and February 11. For 1 January the month is 10 and the result (1530 + 2) / 5 = 306.
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 this is 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::string CivilDate(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days before dividing by 365. The last term matters on the final day of an
  // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Turns the day of the March-based year back into a month: day 306 gives 1532 / 153 = 10, which
  // becomes January, day 1, and the year goes up by one below.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2);
  char text[40];
  std::snprintf(text, sizeof(text), "%04d-%02u-%02u", static_cast<int>(year), month, day);
  return text;
}

// Prints "sound" without looking at the fault, so call it only for a report that has none.
void PrintVerifySummary(FILE* out, const std::string& name, const SetupFileReport& r) {
  const PackageHeader& h = r.header;
  std::fprintf(out, "%s: sound\n", name.c_str());
  std::fprintf(out, "  product       %s %s%s%s (%s)%s\n", HeaderField(h.productName).c_str(),
               HeaderField(h.version).c_str(), h.versionSuffix[0] ? " " : "", HeaderField(h.versionSuffix).c_str(),
               HeaderField(h.packageDate).c_str(), h.is64Bit ? ", 64-bit" : "");
  std::fprintf(out, "  header        at offset %s of %s bytes\n", Grouped(r.headerOffset).c_str(),
               Grouped(r.fileSize).c_str());
  std::fprintf(out, "  uninstaller   %s bytes at offset %s%s, MD5 %s matches, %s\n", Grouped(h.uninstallSize).c_str(),
               Grouped(h.uninstallOffset).c_str(), r.uninstallerIsSetupStart ? " (the setup executable itself)" : "",
               r.uninstallerMd5.c_str(), r.uninstallerSigned ? "signed" : "not signed");
  std::fprintf(out, "  payload       %s bytes at offset %s: %u files, %u folders, %s bytes unpacked%s\n",
               Grouped(h.payloadSize).c_str(), Grouped(h.payloadOffset).c_str(), r.files, r.folders,
               Grouped(r.unpackedBytes).c_str(), r.payloadDecoded ? ", every CRC checked" : "");
  if (r.setupSigned)
    std::fprintf(out, "  signature     Authenticode certificate table of %s bytes (present; trust not checked)\n",
                 Grouped(r.certificateTableBytes).c_str());
  else
    std::fprintf(out, "  signature     none\n");
}

void PrintVerifyJson(FILE* out, const std::string& name, const SetupFileReport& r) {
  const PackageHeader& h = r.header;
  std::fprintf(out, "{\"file\": %s, \"ok\": %s, \"fault\": %s", Json(name).c_str(), Bool(r.fault.empty()),
               r.fault.empty() ? "null" : Json(r.fault).c_str());
  std::fprintf(out, ", \"size\": %" PRIu64 ", \"headerOffset\": %" PRIu64, r.fileSize, r.headerOffset);
  // After a fault the header and figures may be only partly filled, so the detailed objects are
  // written for a sound file only. The closing brace below is written in both cases.
  if (r.fault.empty()) {
    std::fprintf(out,
                 ", \"header\": {\"programFolder\": %s, \"productName\": %s, \"version\": %s, \"versionSuffix\": %s, "
                 "\"packageDate\": %s, \"webAddress\": %s, \"is64Bit\": %s}",
                 Json(HeaderField(h.programFolder)).c_str(), Json(HeaderField(h.productName)).c_str(),
                 Json(HeaderField(h.version)).c_str(), Json(HeaderField(h.versionSuffix)).c_str(),
                 Json(HeaderField(h.packageDate)).c_str(), Json(HeaderField(h.webAddress)).c_str(), Bool(h.is64Bit));
    std::fprintf(out,
                 ", \"uninstaller\": {\"offset\": %" PRIu64
                 ", \"size\": %u, \"isSetupExecutable\": %s, \"md5\": %s, "
                 "\"authenticodeSha256\": %s, \"signed\": %s}",
                 h.uninstallOffset, h.uninstallSize, Bool(r.uninstallerIsSetupStart), Json(r.uninstallerMd5).c_str(),
                 Json(r.uninstallerDigest).c_str(), Bool(r.uninstallerSigned));
    std::fprintf(out,
                 ", \"payload\": {\"offset\": %" PRIu64 ", \"size\": %" PRIu64
                 ", \"files\": %u, \"folders\": %u, "
                 "\"unpackedBytes\": %" PRIu64 ", \"solidBlocks\": %u, \"crcsChecked\": %s}",
                 h.payloadOffset, h.payloadSize, r.files, r.folders, r.unpackedBytes, r.solidBlocks,
                 Bool(r.payloadDecoded));
    std::fprintf(out, ", \"signed\": %s, \"certificateTableBytes\": %u", Bool(r.setupSigned), r.certificateTableBytes);
  }
  std::fprintf(out, "}\n");
}

void PrintListing(FILE* out, const SetupFileReport& r) {
  const char* rule = "------------------- ----- ------------  ------------------------\n";
  std::fprintf(out, "   Date      Time    Attr         Size  Name\n%s", rule);
  for (const PayloadItem& item : r.items) {
    // The D comes from the entry's kind, the other letters from the Windows attribute bits. A
    // read-only file with the archive bit, 0x21, shows as ".R..A".
    const char attr[6] = {item.isDir ? 'D' : '.',           (item.attrib & 0x01) ? 'R' : '.',
                          (item.attrib & 0x02) ? 'H' : '.', (item.attrib & 0x04) ? 'S' : '.',
                          (item.attrib & 0x20) ? 'A' : '.', 0};
    std::fprintf(out, "%s %s %12s  %s\n", TimeText(item.mtime).c_str(), attr,
                 item.isDir ? "" : std::to_string(item.size).c_str(), item.name.c_str());
  }
  // 25 is the width of the time, a space and the five attribute letters, which puts the total
  // under the Size column.
  std::fprintf(out, "%s%25s %12" PRIu64 "  %u files, %u folders\n", rule, "", r.unpackedBytes, r.files, r.folders);
}

}  // namespace tavrix::pack
