// tavrix-pack: turns a product folder into a one-file setup.
//
//   tavrix-pack --stub setup.exe --product DIR --output Setup.exe
//               --folder NAME --name "Product Name" --version 1.2.3
//               [--suffix TEXT] [--date YYYY-MM-DD] [--url URL] [--64bit]
//               [--level 0-9] [--threads N] [--block-mib N]
//
// Exit codes: 0 done, 1 packing failed, 2 bad command line or input.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "package/package_builder.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: tavrix-pack --stub SETUP.EXE --product DIR --output OUT.EXE --folder NAME --name NAME\n"
    "                   --version X.Y.Z [--suffix TEXT] [--date YYYY-MM-DD] [--url URL] [--64bit]\n"
    "                   [--level 0-9] [--threads N] [--block-mib N]\n"
    "  --stub       the built setup executable (also copied as the uninstaller)\n"
    "  --product    folder whose content is installed into the program folder\n"
    "  --folder     program folder name under Program Files (at most 63 characters)\n"
    "  --name       product name (at most 63), --version dotted digits (at most 15)\n"
    "  --suffix     text shown after the version (at most 31)\n"
    "  --date       package date, default today (UTC)\n"
    "  --url        product web address (at most 194)\n"
    "  --64bit      the product is the 64-bit build\n"
    "  --level      compression level as 7-Zip's -mx (default 5; 0 stores)\n"
    "  --threads    compression threads (default: all processors)\n"
    "  --block-mib  solid block size in MiB of unpacked data (default 64)\n";

// Bad command line or input: the reason, and where the options are listed.
int Usage(const std::string& message) {
  std::fprintf(stderr, "tavrix-pack: %s\n(tavrix-pack --help lists the options)\n", message.c_str());
  return 2;
}

bool ParseInt(const std::string& text, long min, long max, long& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= min && value <= max;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[16];
  std::strftime(text, sizeof(text), "%Y-%m-%d", &utc);
  return text;
}

std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<size_t>(i), ",");
  return digits;
}

int Run(const std::vector<fs::path>& args) {
  fs::path stub, product, output;
  tavrix::PackageTexts texts;
  tavrix::sevenzip::WriteOptions options;
  options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  bool haveDate = false;
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string arg = args[i].u8string();
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--64bit") {
      texts.is64Bit = true;
      continue;
    }
    if (i + 1 >= args.size()) return Usage("missing value after " + arg);
    const fs::path& value = args[++i];
    const std::string text = value.u8string();
    long number = 0;
    if (arg == "--stub") {
      stub = value;
    } else if (arg == "--product") {
      product = value;
    } else if (arg == "--output") {
      output = value;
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
      options.level = static_cast<int>(number);
    } else if (arg == "--threads") {
      if (!ParseInt(text, 1, 64, number)) return Usage("--threads takes 1 to 64");
      options.threads = static_cast<int>(number);
    } else if (arg == "--block-mib") {
      if (!ParseInt(text, 1, 4096, number)) return Usage("--block-mib takes 1 to 4096");
      options.solidBlockSize = static_cast<uint64_t>(number) << 20;
    } else {
      return Usage("unknown option " + arg);
    }
  }
  if (stub.empty()) return Usage("--stub is required");
  if (product.empty()) return Usage("--product is required");
  if (output.empty()) return Usage("--output is required");
  if (!haveDate) texts.packageDate = Today();
  const std::string invalid = tavrix::ValidatePackageTexts(texts);
  if (!invalid.empty()) return Usage(invalid);
  std::error_code ec;
  if (!fs::is_directory(product, ec)) return Usage("product folder not found: " + product.u8string());
  if (!fs::is_regular_file(stub, ec)) return Usage("unreadable setup executable: " + stub.u8string());

  const auto started = std::chrono::steady_clock::now();
  tavrix::PackageSummary summary;
  std::string error;
  if (!tavrix::BuildSetupFile(output, stub, product, texts, options, &summary, error)) {
    std::fprintf(stderr, "tavrix-pack: %s\n", error.c_str());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double ratio = summary.productBytes ? 100.0 * static_cast<double>(summary.payloadBytes) /
                                                  static_cast<double>(summary.productBytes)
                                            : 0.0;
  std::printf("%s: %s %s%s%s\n", output.u8string().c_str(), texts.productName.c_str(), texts.version.c_str(),
              texts.versionSuffix.empty() ? "" : " ", texts.versionSuffix.c_str());
  std::printf("  product       %s bytes in %u files, %u folders\n", Grouped(summary.productBytes).c_str(),
              summary.archive.files, summary.archive.folders);
  std::printf("  payload (7z)  %s bytes, %.1f%% of the product, %u solid block(s), level %d\n",
              Grouped(summary.payloadBytes).c_str(), ratio, summary.archive.solidBlocks, options.level);
  std::printf("  setup exe     %s bytes (uninstaller copy the same)\n", Grouped(summary.stubBytes).c_str());
  std::printf("  header offset %s\n", Grouped(summary.headerOffset).c_str());
  std::printf("  setup file    %s bytes, packed in %.1f s\n", Grouped(summary.setupBytes).c_str(), seconds);
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<fs::path> args(argv + 1, argv + argc);
  return Run(args);
}
#else
int main(int argc, char** argv) {
  std::vector<fs::path> args(argv + 1, argv + argc);
  return Run(args);
}
#endif
