/*
 * Carries out one pack: reads and checks the stub, obtains the uninstaller, compresses the product
 * into a temporary 7z file and assembles the setup from these parts. RunPack drives the steps in
 * that order and stops at the first failure, with the text in `error`. With a signing command the
 * maker's tool runs twice, first on a copy of the stub and at the end on the assembled file, and
 * each result is checked before it is accepted. Temporary files are named after the output and lie
 * beside it.
 */
#include "pack_job.h"

#include <cstdlib>
#include <system_error>

#include "authenticode.h"
#include "product_folder.h"
#include "setup_check.h"

namespace tavrix::pack {
namespace fs = std::filesystem;

namespace {

NativePath Native(const fs::path& path) { return path.native(); }

// Error texts are UTF-8 on both platforms, while file calls take the form Native gives.
std::string Message(const fs::path& path) { return path.u8string(); }

// Refuses a separately signed uninstaller that is not the stub's program.
bool SameProgram(const std::vector<uint8_t>& stub, const std::vector<uint8_t>& uninstaller, const std::string& what,
                 std::string& error) {
  PeSignatureLayout stubLayout, layout;
  Sha256Digest stubDigest{}, digest{};
  std::string why;
  if (!AuthenticodeDigest(stub, stubLayout, stubDigest, why)) {
    error = "the setup executable: " + why;
    return false;
  }
  if (!AuthenticodeDigest(uninstaller, layout, digest, why)) {
    error = what + ": " + why;
    return false;
  }
  // The digests leave out what signing changes, so a signed copy matches its unsigned stub. The
  // padding matters too: a stub of 1003 bytes is hashed with 5 zeros, just as the signed copy
  // holds them before a table at 1008.
  if (stubDigest != digest) {
    error = what + " is not the same program as --stub apart from its signature (their Authenticode digests differ)";
    return false;
  }
  return true;
}

// The search goes on behind the inserted value, so a path that itself contains the key is not
// expanded again and the loop ends. `key` must not be empty.
NativePath Replace(NativePath text, const NativePath& key, const NativePath& value) {
  for (size_t at = text.find(key); at != NativePath::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

#ifdef _WIN32
#define NATIVE_TEXT(s) L##s
int RunShell(const NativePath& command) { return _wsystem(command.c_str()); }
int ExitStatus(int status) { return status; }
#else
#define NATIVE_TEXT(s) s
int RunShell(const NativePath& command) { return std::system(command.c_str()); }
// std::system returns a wait status with the exit code in bits 8 to 15: 0x0300 means exit 3. A
// result of -1 means no shell could be started and is passed on as it is, since the mask would
// turn it into 255.
int ExitStatus(int status) { return status == -1 ? -1 : (status & 0xFF00) >> 8; }
#endif

// Runs the maker's signing command on a copy of the stub and reads what it wrote.
bool SignUninstaller(const PackRequest& request, const std::vector<uint8_t>& stub, std::vector<uint8_t>& signedCopy,
                     std::string& error) {
  fs::path in = request.output, out = request.output;
  in += ".uninstall-unsigned.exe";
  out += ".uninstall-signed.exe";
  std::error_code ec;
  auto cleanUp = [&] {
    fs::remove(in, ec);
    fs::remove(out, ec);
  };
  {
    FilePtr f{OpenPortableFile(Native(in), true)};
    // fclose is called by hand because buffered data may fail to reach the disk only at that
    // point; release keeps FilePtr from closing the file a second time. The file has to be closed
    // before the command opens it.
    if (!f || std::fwrite(stub.data(), 1, stub.size(), f.get()) != stub.size() || std::fclose(f.release()) != 0) {
      error = "cannot write " + Message(in) + ": " + LastErrorText();
      cleanUp();
      return false;
    }
  }
  const NativePath command = SignCommandLine(request.signCommand, Native(in), Native(out));
  // Empties our own buffer first, so that earlier output does not appear after what the command
  // prints.
  std::fflush(stdout);
  const int status = ExitStatus(RunShell(command));
  if (status != 0) {
    error = "the signing command failed (exit " + std::to_string(status) + "): " + PathForMessage(command);
    cleanUp();
    return false;
  }
  // Read into memory before cleanUp deletes both files; from here on only `signedCopy` is used.
  const bool read = ReadWholeFile(Native(out), signedCopy, error);
  cleanUp();
  if (!read) error = "the signing command wrote no {out} file: " + error;
  // An exit code of 0 is not taken as proof: the output must still be the stub's program.
  return read && SameProgram(stub, signedCopy, "the signing command's output", error);
}

// Runs the maker's signing command on the assembled setup file, writing the
// output, and checks what it wrote: a sound setup file that carries a
// signature. Nothing but a checked output is left behind.
bool SignSetupFile(const PackRequest& request, const fs::path& assembled, PackageSummary& summary,
                   std::string& error) {
  std::error_code ec;
  fs::remove(request.output, ec);  // signing tools refuse to overwrite
  const NativePath command = SignCommandLine(request.signCommand, Native(assembled), Native(request.output));
  std::fflush(stdout);
  const int status = ExitStatus(RunShell(command));
  // The unsigned setup file goes whether or not the command succeeded, so it cannot be mistaken
  // for the result.
  fs::remove(assembled, ec);
  SetupFileReport report;
  if (status != 0) {
    error = "the signing command failed on the setup file (exit " + std::to_string(status) +
            "): " + PathForMessage(command);
  } else if (!CheckSetupFile(Native(request.output), false, report)) {
    error = "the signing command wrote no sound setup file: " + report.fault;
  } else if (!report.setupSigned) {
    error = "the signing command wrote an unsigned setup file: " + Message(request.output);
  } else {
    // Signing adds a certificate table, so the size is taken from the finished file.
    summary.setupBytes = report.fileSize;
    return true;
  }
  // Reached by each failing branch. An output from an earlier run is gone by then as well, since
  // it was removed before the command started.
  fs::remove(request.output, ec);
  return false;
}

}  // namespace

// The quotes are added here, so the maker writes {in} and {out} bare in the command. In a POSIX
// shell a single quote cannot stand inside single quotes, so it's becomes 'it'\''s'; a Windows
// file name cannot contain a double quote and needs no such step.
NativePath SignCommandLine(const NativePath& command, const NativePath& in, const NativePath& out) {
  const auto quote = [](const NativePath& path) {
#ifdef _WIN32
    return L"\"" + path + L"\"";
#else
    NativePath quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
  };
  return Replace(Replace(command, NATIVE_TEXT("{in}"), quote(in)), NATIVE_TEXT("{out}"), quote(out));
}

PackOutcome RunPack(const PackRequest& request, const sevenzip::WriteProgress& progress, PackageSummary& summary,
                    std::vector<std::string>& notes, std::string& error) {
  error = ValidatePackageTexts(request.texts);
  if (!error.empty()) return PackOutcome::kBadInput;
  std::vector<uint8_t> stub;
  if (!ReadWholeFile(Native(request.stub), stub, error)) return PackOutcome::kBadInput;
  PeSignatureLayout layout;
  std::string why;
  // A stub that is no PE image, or whose signature layout is malformed, is
  // refused before anything is written.
  const bool layoutRead = ReadPeSignatureLayout(stub, stub.size(), layout, why);
  if (!layout.isPe) {
    error = "the setup executable " + Message(request.stub) + " cannot be used: " + why;
    return PackOutcome::kBadInput;
  }
  if (!layoutRead) {
    error = "the setup executable " + Message(request.stub) + " cannot be used: " + why;
    return PackOutcome::kBadInput;
  }
  // Stripping comes before the uninstaller is dealt with, so the signing command is given an
  // unsigned copy and the setup is assembled from the same bytes.
  if (layoutRead && layout.tableOffset) {
    if (!StripSignature(stub, why)) {
      error = "the signed --stub cannot be used: " + why + " (give the unsigned stub)";
      return PackOutcome::kBadInput;
    }
    notes.push_back("the certificate table of --stub was removed: sign the setup file as a whole after packing");
  }

  std::vector<uint8_t> uninstaller;
  // Decides what AssembleSetupFile gets below: the separate uninstaller's bytes, or a null pointer
  // when the stub itself serves.
  const bool separate = !request.uninstaller.empty() || !request.signCommand.empty();
  if (!request.uninstaller.empty()) {
    if (!ReadWholeFile(Native(request.uninstaller), uninstaller, error)) return PackOutcome::kBadInput;
    if (!SameProgram(stub, uninstaller, "--uninstaller " + Message(request.uninstaller), error))
      return PackOutcome::kBadInput;
  } else if (!request.signCommand.empty()) {
    if (!SignUninstaller(request, stub, uninstaller, error)) return PackOutcome::kFailed;
  }

  std::vector<sevenzip::ArchiveEntry> entries;
  if (!CollectProduct(request.product, request.packageTime, entries, error)) return PackOutcome::kBadInput;
  bool hasFile = false;
  // Folders alone do not count as a product; one file is enough, even an empty one.
  for (const auto& e : entries) hasFile |= !e.isDir;
  if (!hasFile) {
    error = "the product folder holds no files: " + Message(request.product);
    return PackOutcome::kBadInput;
  }
  fs::path archive = request.output;
  archive += ".payload.7z";
  // `entries` is moved from and must not be used after this call.
  if (!sevenzip::WriteArchive(Native(archive), std::move(entries), request.options, &summary.archive, error, progress))
    return PackOutcome::kFailed;
  // A pack the maker's command signs is assembled beside the output first.
  fs::path assembled = request.output;
  if (!request.signCommand.empty()) assembled += ".unsigned.exe";
  const bool ok = AssembleSetupFile(Native(assembled), stub, separate ? &uninstaller : nullptr, Native(archive),
                                    request.texts, &summary, error);
  std::error_code ec;
  // The payload archive is only an intermediate and is removed before `ok` is looked at, so a
  // failed assembly does not leave it behind.
  fs::remove(archive, ec);
  summary.productBytes = summary.archive.unpackedBytes;
  if (!ok) return PackOutcome::kFailed;
  if (!request.signCommand.empty() && !SignSetupFile(request, assembled, summary, error)) return PackOutcome::kFailed;
  return PackOutcome::kDone;
}

}  // namespace tavrix::pack
