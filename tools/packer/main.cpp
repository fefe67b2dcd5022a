// tavrix-pack: turns a product folder into a one-file setup, and checks and
// lists setup files.
//
//   tavrix-pack [--stub setup.exe] --product DIR --output Setup.exe
//               --folder NAME --name "Product Name" --version 1.2.3 [options]
//   tavrix-pack verify SETUP.EXE [--json]
//   tavrix-pack list SETUP.EXE
//   tavrix-pack --version [--stub setup.exe]
//
// Without --stub the packer packs the setup executable the kit installed
// beside it (kit_stub.h).
//
// Exit codes: 0 done (or sound), 1 packing failed (or a fault found), 2 bad
// command line or input.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kit_stub.h"
#include "pack_job.h"
#include "product_folder.h"
#include "progress_line.h"
#include "setup_check.h"
#include "setup_print.h"
#include "stub_version.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Has to be a string literal, since kUsage joins it in at compile time, and has to be kept in step
// with the path InstalledStubPath builds.
#define KIT_STUB_PLACE "stubs\\setup.exe beside tavrix-pack.exe"
#else
#define KIT_STUB_PLACE "../share/tavrix-setup/stubs/setup.exe from the packer's folder"
#endif

// The limits quoted for --level and --block-mib are enforced by the ParseInt calls in Pack; change
// both places together.
const char kUsage[] =
    "usage: tavrix-pack [--stub SETUP.EXE] --product DIR --output OUT.EXE --folder NAME --name NAME\n"
    "                   --version X.Y.Z [--suffix TEXT] [--date YYYY-MM-DD] [--url URL] [--64bit]\n"
    "                   [--uninstaller SIGNED.EXE | --sign-command 'CMD {in} {out}']\n"
    "                   [--level 0-9] [--threads N] [--block-mib N] [--quiet]\n"
    "       tavrix-pack verify SETUP.EXE [--json]\n"
    "       tavrix-pack list SETUP.EXE\n"
    "       tavrix-pack --version [--stub SETUP.EXE]\n"
    "  --stub         the built setup executable (a signed one loses its certificate table);\n"
    "                 default: the one installed with the packer (" KIT_STUB_PLACE ")\n"
    "  --product      folder whose content is installed into the program folder\n"
    "  --folder       program folder name under Program Files (at most 63 characters)\n"
    "  --name         product name (at most 63), --version dotted digits (at most 15)\n"
    "  --suffix       text shown after the version (at most 31)\n"
    "  --date         package date; default: from SOURCE_DATE_EPOCH when set, else today (UTC)\n"
    "  --url          product web address (at most 194)\n"
    "  --64bit        the product is the 64-bit build\n"
    "  --uninstaller  a signed copy of --stub to install as uninstall.exe (same program apart\n"
    "                 from its signature); without it the setup's own bytes serve\n"
    "  --sign-command signs the uninstaller (a copy of the stub) and then the setup file: runs\n"
    "                 twice, {in} the unsigned file, {out} the signed one it must write\n"
    "  --level        compression level as 7-Zip's -mx (default 5; 0 stores)\n"
    "  --threads      compression threads (default: all processors; the bytes do not depend on it)\n"
    "  --block-mib    solid block size in MiB of unpacked data (default 64, at most 1024:\n"
    "                 the setup decodes a block whole in memory)\n"
    "  --quiet        no progress line (it shows only on a terminal anyway)\n"
    "  verify         checks header, regions, signature layouts, the uninstaller's MD5, block\n"
    "                 sizes, every payload CRC, entry names and whether an Authenticode signature\n"
    "                 is present (not its trust)\n"
    "  list           the payload's files with sizes\n"
    "  --version      the kit's version and the file version of the stub it would pack\n";

using Args = std::vector<fs::path>;

// Returns the exit code for a bad command line, so that callers can report and leave in one
// statement.
int Usage(const std::string& message) {
  std::fprintf(stderr, "tavrix-pack: %s\n(tavrix-pack --help lists the options)\n", message.c_str());
  return 2;
}

// Takes plain decimal digits only: a sign, a space or an empty text fails. Nine digits at most
// keep the value at or below 999,999,999, which fits the 32-bit long of Windows, so the loop
// cannot overflow. `value` may be changed even when the result is false.
bool ParseInt(const std::string& text, long min, long max, long& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= min && value <= max;
}

// Puts a comma between groups of three digits, working from the right so that the positions still
// to come do not shift: 1234567 becomes 1234,567 at index 4 and then 1,234,567 at index 1.
std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  return digits;
}

// SOURCE_DATE_EPOCH: unset (false), seconds (true), or malformed (`error`).
bool SourceDateEpoch(int64_t& seconds, std::string& error) {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  // A variable set to nothing counts as unset. Both this and a malformed value return false, so
  // the caller has to look at `error` to tell them apart.
  if (!text || !*text) return false;
  seconds = 0;
  for (const char* c = text; *c; ++c) {
    // The size is tested before the multiplication: a value of at most 2^40 times ten plus a digit
    // stays far inside 64 bits, however long the text is.
    if (*c < '0' || *c > '9' || seconds > (int64_t{1} << 40)) {
      error = "SOURCE_DATE_EPOCH must be whole seconds since 1970-01-01 UTC";
      return false;
    }
    seconds = seconds * 10 + (*c - '0');
  }
  return true;
}

// The stub installed with the packer, or false with the error printed.
bool InstalledStub(fs::path& stub) {
  // The path is only computed, not checked, by InstalledStubPath, so its existence is tested here.
  // The error_code form keeps a failing lookup from throwing; it simply counts as not installed.
  stub = tavrix::pack::InstalledStubPath();
  std::error_code ec;
  if (!stub.empty() && fs::is_regular_file(stub, ec)) return true;
  std::fprintf(stderr, "tavrix-pack: no --stub given and no setup executable installed with the packer at %s\n",
               stub.empty() ? "(the packer's own location is unknown)" : stub.u8string().c_str());
  return false;
}

// tavrix-pack --version [--stub FILE]: the kit's version, then the stub's.
int Version(const Args& args) {
  fs::path stub;
  for (size_t i = 0; i < args.size(); ++i) {
    // A --stub at the end without a value falls through to the usage error. When it is given twice
    // the last one counts.
    if (args[i].u8string() == "--stub" && i + 1 < args.size())
      stub = args[++i];
    else
      return Usage("unexpected argument " + args[i].u8string() + " after --version");
  }
  std::printf("tavrix-pack %s\n", TAVRIX_KIT_VERSION);
  // Flushed so that the kit's version comes out ahead of any error text on stderr when both go to
  // the same place. It is printed even if the stub then turns out to be missing or unreadable and
  // the exit code is 2.
  std::fflush(stdout);
  if (stub.empty() && !InstalledStub(stub)) return 2;
  std::vector<uint8_t> image;
  std::string error, version;
  if (!tavrix::ReadWholeFile(stub.native(), image, error)) {
    std::fprintf(stderr, "tavrix-pack: %s\n", error.c_str());
    return 2;
  }
  if (!tavrix::pack::ReadFileVersion(image, version, error)) {
    std::fprintf(stderr, "tavrix-pack: the setup executable %s: %s\n", stub.u8string().c_str(), error.c_str());
    return 2;
  }
  std::printf("stub %s, file version %s\n", stub.u8string().c_str(), version.c_str());
  return 0;
}

// Serves both verify and list, which differ in the flag passed to CheckSetupFile and in the
// printer chosen. --json belongs to verify: under list it reaches the last branch and is refused
// like any other word starting with two dashes, as is a second file name.
int Check(const Args& args, bool list) {
  std::string file;
  fs::path path;
  bool json = false;
  for (const fs::path& arg : args) {
    if (!list && arg.u8string() == "--json")
      json = true;
    else if (path.empty() && arg.u8string().rfind("--", 0) != 0)
      path = arg;
    else
      return Usage("unexpected argument " + arg.u8string());
  }
  if (path.empty()) return Usage(std::string(list ? "list" : "verify") + " needs a setup file");
  tavrix::pack::SetupFileReport report;
  const bool sound = tavrix::pack::CheckSetupFile(path.native(), !list, report);
  // Tested before `sound` so that a faulty file also yields JSON on stdout; the exit code still
  // tells the fault.
  if (json) {
    tavrix::pack::PrintVerifyJson(stdout, path.u8string(), report);
  } else if (!sound) {
    std::fprintf(stderr, "tavrix-pack: %s: %s\n", path.u8string().c_str(), report.fault.c_str());
  } else if (list) {
    tavrix::pack::PrintListing(stdout, report);
  } else {
    tavrix::pack::PrintVerifySummary(stdout, path.u8string(), report);
  }
  return sound ? 0 : 1;
}

// Works in stages: read the options into the request, fill in the stub and the date, check the
// combination, and only then hand over to RunPack. Everything refused before that call exits with
// 2 and has written no file.
int Pack(const Args& args) {
  tavrix::pack::PackRequest request;
  tavrix::PackageTexts& texts = request.texts;
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. A later
  // --threads replaces this value.
  request.options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  bool haveDate = false, quiet = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string arg = args[i].u8string();
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Options without a value have to be handled above the missing-value test; further down,
    // --64bit as the last argument would be refused and elsewhere it would swallow the next one.
    if (arg == "--64bit") {
      texts.is64Bit = true;
      continue;
    }
    if (arg == "--quiet") {
      quiet = true;
      continue;
    }
    if (i + 1 >= args.size()) return Usage("missing value after " + arg);
    // The argument after an option is taken as its value whatever it looks like, even if it starts
    // with dashes. Paths are stored from `value`, which keeps the platform's own form, while
    // package texts and numbers use the UTF-8 copy.
    const fs::path& value = args[++i];
    const std::string text = value.u8string();
    long number = 0;
    if (arg == "--stub") {
      request.stub = value;
    } else if (arg == "--product") {
      request.product = value;
    } else if (arg == "--output") {
      request.output = value;
    } else if (arg == "--uninstaller") {
      request.uninstaller = value;
    } else if (arg == "--sign-command") {
      // Kept in native form because it is later handed to the platform's shell with native paths
      // put into it.
      request.signCommand = value.native();
    } else if (arg == "--folder") {
      texts.programFolder = text;
    } else if (arg == "--name") {
      texts.productName = text;
    } else if (arg == "--version") {
      texts.version = text;
    } else if (arg == "--suffix") {
      texts.versionSuffix = text;
    } else if (arg == "--date") {
      texts.packageDate = text;
      haveDate = true;
    } else if (arg == "--url") {
      texts.webAddress = text;
    } else if (arg == "--level") {
      if (!ParseInt(text, 0, 9, number)) return Usage("--level takes 0 to 9");
      request.options.level = static_cast<int>(number);
    } else if (arg == "--threads") {
      if (!ParseInt(text, 1, 64, number)) return Usage("--threads takes 1 to 64");
      request.options.threads = static_cast<int>(number);
    } else if (arg == "--block-mib") {
      // The setup decodes each block whole and believes no block over 1 GiB.
      if (!ParseInt(text, 1, 1024, number)) return Usage("--block-mib takes 1 to 1024");
      // MiB to bytes: 64 becomes 67,108,864, and the upper limit of 1024 becomes exactly 1 GiB.
      request.options.solidBlockSize = static_cast<uint64_t>(number) << 20;
    } else {
      return Usage("unknown option " + arg);
    }
  }
  // InstalledStub has already printed its message, so only the exit code is left to return.
  if (request.stub.empty() && !InstalledStub(request.stub)) return 2;
  if (request.product.empty()) return Usage("--product is required");
  if (request.output.empty()) return Usage("--output is required");
  if (!request.uninstaller.empty() && !request.signCommand.empty())
    return Usage("give --uninstaller or --sign-command, not both");
  // The placeholders go through fs::path to get the character type of the native string, wide on
  // Windows and narrow elsewhere. Without {in} the command would not know what to sign, and
  // without {out} nothing would appear where the packer looks for the result.
  if (!request.signCommand.empty() &&
      (request.signCommand.find(fs::path("{in}").native()) == fs::path::string_type::npos ||
       request.signCommand.find(fs::path("{out}").native()) == fs::path::string_type::npos))
    return Usage("--sign-command must name {in} and {out}");

  // The package date and the one time every file carries: SOURCE_DATE_EPOCH
  // when set (reproducible builds), else the date at midnight UTC.
  int64_t epoch = 0;
  std::string error;
  const bool haveEpoch = SourceDateEpoch(epoch, error);
  // `haveEpoch` is false for a malformed variable too; without this test the pack would quietly
  // fall back to today's date.
  if (!error.empty()) return Usage(error);
  if (!haveDate) {
    // Whole days since 1970 give the date: 1700000000 / 86400 is 19675, which is 2023-11-14; the
    // rest of the day is dropped.
    const int64_t now = haveEpoch ? epoch : static_cast<int64_t>(std::time(nullptr));
    texts.packageDate = tavrix::pack::CivilDate(now / 86400);
  }
  // Has to run before the date is cut up below, where substr throws on a text that is too short
  // and stoi on one without digits.
  const std::string invalid = tavrix::ValidatePackageTexts(texts);
  if (!invalid.empty()) return Usage(invalid);
  const std::string& d = texts.packageDate;
  // Takes year, month and day from positions 0, 5 and 8 of YYYY-MM-DD: 2024-03-01 is day 19783, so
  // midnight is 1709251200.
  const int64_t midnight =
      86400 * tavrix::pack::DaysFromCivil(std::stoi(d.substr(0, 4)), static_cast<unsigned>(std::stoi(d.substr(5, 2))),
                                          static_cast<unsigned>(std::stoi(d.substr(8, 2))));
  // The epoch wins here even when --date is given: the package then shows the date from the option
  // while its files carry the time from the variable.
  request.packageTime = tavrix::pack::FileTimeFromUnix(haveEpoch ? epoch : midnight);

  std::error_code ec;
  if (!fs::is_directory(request.product, ec)) return Usage("product folder not found: " + request.product.u8string());
  if (!fs::is_regular_file(request.stub, ec)) return Usage("unreadable setup executable: " + request.stub.u8string());

  tavrix::pack::ProgressLine line(stderr);
  const bool showProgress = !quiet && tavrix::pack::IsTerminal(stderr);
  // Holds references to `line` and `showProgress`, so it must not be kept beyond this function.
  // With --quiet, or when stderr is no terminal, it is still called but draws nothing.
  const auto progress = [&](const tavrix::sevenzip::WriteProgressInfo& info) {
    if (showProgress) line.Update(info);
  };
  const auto started = std::chrono::steady_clock::now();
  tavrix::PackageSummary summary;
  std::vector<std::string> notes;
  const auto outcome = tavrix::pack::RunPack(request, progress, summary, notes, error);
  // Ends the progress line before the notes and errors below, which go to the same stderr.
  line.Finish();
  // Notes are printed whatever the outcome, so a failed pack still tells what was done to the
  // stub.
  for (const std::string& note : notes) std::fprintf(stderr, "tavrix-pack: note: %s\n", note.c_str());
  if (outcome != tavrix::pack::PackOutcome::kDone) {
    std::fprintf(stderr, "tavrix-pack: %s\n", error.c_str());
    // Input the maker has to correct exits with 2, a pack that broke down on the way with 1.
    return outcome == tavrix::pack::PackOutcome::kBadInput ? 2 : 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // A product made only of empty files has 0 bytes, and the ratio is then shown as 0 instead of
  // dividing by zero. Otherwise 25 payload bytes for 100 product bytes print as 25.0%.
  const double ratio = summary.productBytes ? 100.0 * static_cast<double>(summary.payloadBytes) /
                                                  static_cast<double>(summary.productBytes)
                                            : 0.0;
  const std::string output = request.output.u8string();
  std::printf("%s: %s %s%s%s (%s)\n", output.c_str(), texts.productName.c_str(), texts.version.c_str(),
              texts.versionSuffix.empty() ? "" : " ", texts.versionSuffix.c_str(), texts.packageDate.c_str());
  std::printf("  product       %s bytes in %u files, %u folders\n", Grouped(summary.productBytes).c_str(),
              summary.archive.files, summary.archive.folders);
  std::printf("  payload (7z)  %s bytes, %.1f%% of the product, %u solid block(s), level %d\n",
              Grouped(summary.payloadBytes).c_str(), ratio, summary.archive.solidBlocks, request.options.level);
  std::printf("  setup exe     %s bytes\n", Grouped(summary.stubBytes).c_str());
  if (summary.uninstallerIsStub)
    std::printf("  uninstaller   the setup executable's own bytes (no second copy)\n");
  else
    std::printf("  uninstaller   %s bytes, a separate signed copy\n", Grouped(summary.uninstallerBytes).c_str());
  std::printf("  header offset %s\n", Grouped(summary.headerOffset).c_str());
  std::printf("  setup file    %s bytes, packed in %.1f s\n", Grouped(summary.setupBytes).c_str(), seconds);
  if (!request.signCommand.empty())
    std::printf("  signed        the uninstaller and the setup file, by --sign-command\n");
  return 0;
}

int Run(const Args& args) {
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // A command word counts only in first place. Anything else, --help included, goes to Pack with
  // the whole argument list.
  const std::string command = args[0].u8string();
  // Alone (or with --stub) it asks for the versions; "--version X.Y.Z" in a
  // pack names the product's version.
  if (command == "--version" && (args.size() == 1 || args[1].u8string() == "--stub"))
    return Version(Args(args.begin() + 1, args.end()));
  if (command == "verify" || command == "list") return Check(Args(args.begin() + 1, args.end()), command == "list");
  return Pack(args);
}

}  // namespace

#ifdef _WIN32
// The wide entry point receives the arguments as UTF-16, so file names outside the active code
// page survive. The program's own name is left out, which makes args[0] the first real argument.
int wmain(int argc, wchar_t** argv) { return Run(Args(argv + 1, argv + argc)); }
#else
int main(int argc, char** argv) { return Run(Args(argv + 1, argv + argc)); }
#endif
