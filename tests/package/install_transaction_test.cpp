// The install's transaction over a real folder under Wine: the swap, taking
// it back, finishing it, and the recovery of a journal a run left behind.
#include "package/install_transaction.h"

#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <map>

#include "base/no_follow.h"
#include "base/path_join.h"
#include "base/jfile.h"
#include "base/text_convert.h"
#include "support/test_env.h"

namespace tavrix {
namespace {

using Files = std::map<std::wstring, std::string>;

void WriteTree(const std::wstring& root, const Files& files) {
  for (const auto& [name, bytes] : files) {
    const std::wstring path = JoinPath(root, name);
    CreateDirectoryChain(ParentFolderOf(path));
    test::WriteFileBytes(path, bytes);
  }
}

// Every file below `root` with its bytes, the journal folder left out.
Files ReadTree(const std::wstring& root) { return test::FilesBelow(root, {kJournalFolderName}); }

// Whether the file system keeps the rights it is given (Wine 8 rebuilds a
// file's DACL from its Unix mode bits): a control folder tells.
bool KeepsRights(const std::wstring& folder) {
  const std::wstring control = folder + L"\\rights-control";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1,
                                                              &descriptor, nullptr))
    return false;
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  ::CreateDirectoryW(control.c_str(), &attributes);
  ::LocalFree(descriptor);
  const bool kept = test::WritersOf(control) == std::vector<std::string>{"S-1-5-18", "S-1-5-32-544"};
  ::RemoveDirectoryW(control.c_str());
  return kept;
}

const Files kOldProduct = {{L"app.exe", "old app"}, {L"uninstall.exe", "old uninstaller"},
                           {L"data\\a.txt", "old a"}, {L"data\\only-old.txt", "stays"}};
const Files kPayload = {{L"app.exe", "new app"},         {L"uninstall.exe", "new uninstaller"},
                        {L"data\\a.txt", "new a"},       {L"data\\b.txt", "new b"},
                        {L"plugins\\p\\one.dll", "one"}, {L"plugins\\two.dll", "two"}};

Files Merged(Files under, const Files& over) {
  for (const auto& [name, bytes] : over) under[name] = bytes;
  return under;
}

bool JournalFolderThere(const std::wstring& folder) { return PathExists(JoinPath(folder, kJournalFolderName)); }

// What the engine's record says of a journal, made up per test.
struct FakeCheck : JournalCheck {
  bool vouched = true;
  bool entryCommitted = false;
  bool rights = false;
  bool Vouched(const JournalState&) const override { return vouched; }
  bool EntryCommitted(const JournalState&) const override { return entryCommitted; }
  bool RightsRequired() const override { return rights; }
};

// A file held open by someone else, sharing nothing (a scanner, the product).
unique_file Hold(const std::wstring& path) {
  return unique_file(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

class InstallTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override { program_ = OpenFolderNoFollow(dir_.path()); }

  // Begins over the old product and stages the payload, as the unpack would.
  std::unique_ptr<InstallTransaction> BeginWithPayload(const Files& old = kOldProduct) {
    WriteTree(dir_.path(), old);
    JournalHead head;
    head.runId = "0123";
    head.keyName = "Tavrix";
    head.version = "8.2.0";
    std::wstring why;
    auto run = InstallTransaction::Begin(program_.get(), dir_.path(), head, &why);
    EXPECT_TRUE(run) << WideToUtf8(why);
    if (run) WriteTree(run->stagingFolder(), kPayload);
    return run;
  }

  Recovery Recover(const JournalCheck& check, std::string* why = nullptr) {
    JournalState state;
    std::string ignored;
    return RecoverJournal(program_.get(), dir_.path(), check, &state, why ? why : &ignored);
  }

  test::TempDir dir_{L"txn"};
  unique_file program_;
};

TEST_F(InstallTransactionTest, SwapThenCommitLeavesTheNewProductAndNoJournal) {
  auto run = BeginWithPayload();
  ASSERT_TRUE(run);
  // The program folder is untouched while the payload is staged.
  EXPECT_EQ(ReadTree(dir_.path()), kOldProduct);
  std::wstring why;
  ASSERT_TRUE(run->SwapIn(&why)) << WideToUtf8(why);
  EXPECT_EQ(ReadTree(dir_.path()), Merged(kOldProduct, kPayload));
  ASSERT_TRUE(run->Commit());
  EXPECT_TRUE(run->Finish());
  EXPECT_EQ(ReadTree(dir_.path()), Merged(kOldProduct, kPayload));
  EXPECT_FALSE(JournalFolderThere(dir_.path()));
}

TEST_F(InstallTransactionTest, RollBackAfterTheSwapGivesTheOldProductBackByteForByte) {
  auto run = BeginWithPayload();
  ASSERT_TRUE(run);
  std::wstring why;
  ASSERT_TRUE(run->SwapIn(&why)) << WideToUtf8(why);
  ASSERT_TRUE(run->RollBack());
  EXPECT_EQ(ReadTree(dir_.path()), kOldProduct);
  EXPECT_FALSE(JournalFolderThere(dir_.path()));
}

TEST_F(InstallTransactionTest, TheJournalFolderIsForAdministratorsOnlyAndNeverMadeTwice) {
  auto run = BeginWithPayload();
  ASSERT_TRUE(run);
  const std::vector<std::string> writers = test::WritersOf(JoinPath(dir_.path(), kJournalFolderName));
  if (KeepsRights(dir_.path())) {
    EXPECT_TRUE(run->rightsKept());
    EXPECT_EQ(writers, (std::vector<std::string>{"S-1-5-18", "S-1-5-32-544"}));
  } else {
    for (const char* everyone : {"S-1-1-0", "S-1-5-32-545", "S-1-5-11"})
      EXPECT_EQ(std::count(writers.begin(), writers.end(), everyone), 0) << everyone;
  }
  std::wstring why;
  EXPECT_FALSE(InstallTransaction::Begin(program_.get(), dir_.path(), JournalHead(), &why));
  EXPECT_NE(why.find(L"there already"), std::wstring::npos);
}

// A run that ended (its object dropped, nothing taken back: as a kill leaves
// it) at each stage; the next run's recovery.
struct RecoveryRow {
  const char* name;
  int stage;  // 0 staged, 1 swapped, 2 committed
  bool entryCommitted;
  Recovery expected;
  bool newProduct;
};

class InstallRecovery : public InstallTransactionTest, public ::testing::WithParamInterface<RecoveryRow> {};

TEST_P(InstallRecovery, LeavesTheOldProductOrTheNewOneAndNoJournal) {
  const RecoveryRow& row = GetParam();
  {
    auto run = BeginWithPayload();
    ASSERT_TRUE(run);
    std::wstring why;
    if (row.stage >= 1) {
      ASSERT_TRUE(run->SwapIn(&why)) << WideToUtf8(why);
    }
    if (row.stage >= 2) {
      ASSERT_TRUE(run->Commit());
    }
  }
  ASSERT_TRUE(JournalFolderThere(dir_.path()));
  FakeCheck check;
  check.entryCommitted = row.entryCommitted;
  std::string why;
  EXPECT_EQ(Recover(check, &why), row.expected) << why;
  EXPECT_EQ(ReadTree(dir_.path()), row.newProduct ? Merged(kOldProduct, kPayload) : kOldProduct);
  EXPECT_FALSE(JournalFolderThere(dir_.path()));
  EXPECT_EQ(Recover(check), Recovery::kNothing);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, InstallRecovery,
    ::testing::Values(RecoveryRow{"Staged", 0, true, Recovery::kRolledBack, false},
                      RecoveryRow{"SwappedNoEntry", 1, false, Recovery::kRolledBack, false},
                      RecoveryRow{"SwappedEntryWritten", 1, true, Recovery::kFinished, true},
                      RecoveryRow{"Committed", 2, false, Recovery::kFinished, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A second fault during the recovery: a new file another process holds
// stops the rollback; the journal stays, nothing earlier is lost, and the
// next recovery goes on from there to the earlier product byte for byte.
// Then the same with a run taken back while a still-staged file is held: a
// file that cannot be opened is never taken to be absent.
TEST_F(InstallTransactionTest, ARecoveryStoppedByAHeldFileIsFinishedByTheNextOneAndLosesNothing) {
  {
    auto run = BeginWithPayload();
    ASSERT_TRUE(run);
    std::wstring why;
    ASSERT_TRUE(run->SwapIn(&why)) << WideToUtf8(why);
  }
  FakeCheck check;
  std::string why;
  {
    unique_file held = Hold(JoinPath(dir_.path(), L"data\\a.txt"));  // the new one
    ASSERT_TRUE(held);
    EXPECT_EQ(Recover(check, &why), Recovery::kFailed);
    EXPECT_NE(why.find("data\\a.txt"), std::string::npos) << why;
    EXPECT_TRUE(JournalFolderThere(dir_.path()));
    // Every earlier file is in place or still in the backup.
    Files now = ReadTree(dir_.path());
    const Files backup = test::FilesBelow(JoinPath(dir_.path(), L"InstallerJournal\\old"));
    for (const auto& [name, bytes] : kOldProduct) {
      const bool inPlace = now.count(name) && now[name] == bytes;
      const bool saved = backup.count(name) && backup.at(name) == bytes;
      EXPECT_TRUE(inPlace || saved) << WideToUtf8(name) << " is lost";
    }
    // Asked again while it is still held: the same, nothing more lost.
    EXPECT_EQ(Recover(check, &why), Recovery::kFailed);
  }
  EXPECT_EQ(Recover(check, &why), Recovery::kRolledBack) << why;
  EXPECT_EQ(ReadTree(dir_.path()), kOldProduct);
  EXPECT_FALSE(JournalFolderThere(dir_.path()));
}

TEST_F(InstallTransactionTest, AHeldStagedFileIsNeverTakenForAnAbsentOne) {
  auto run = BeginWithPayload();
  ASSERT_TRUE(run);
  std::wstring why;
  std::wstring stuck;
  {
    unique_file held = Hold(JoinPath(run->stagingFolder(), L"data\\b.txt"));
    ASSERT_TRUE(held);
    EXPECT_FALSE(run->SwapIn(&why)) << "a held staged file cannot move";
    // Taken back as far as it can be: the earlier files are all in place,
    // the staged copy that cannot go keeps the journal.
    EXPECT_FALSE(run->RollBack(&stuck));
    EXPECT_EQ(ReadTree(dir_.path()), kOldProduct);
    EXPECT_TRUE(JournalFolderThere(dir_.path()));
  }
  EXPECT_TRUE(run->RollBack(&stuck)) << WideToUtf8(stuck);
  EXPECT_EQ(ReadTree(dir_.path()), kOldProduct);
  EXPECT_FALSE(JournalFolderThere(dir_.path()));
}

// A live run holds its journal: another run's recovery touches nothing.
TEST_F(InstallTransactionTest, AJournalALiveRunHoldsIsNotTouched) {
  auto run = BeginWithPayload();
  ASSERT_TRUE(run);
  std::wstring swapWhy;
  ASSERT_TRUE(run->SwapIn(&swapWhy));
  const Files swapped = ReadTree(dir_.path());
  std::string why;
  EXPECT_EQ(Recover(FakeCheck(), &why), Recovery::kHeld) << why;
  EXPECT_EQ(ReadTree(dir_.path()), swapped);
  EXPECT_TRUE(run->RollBack());
  EXPECT_EQ(ReadTree(dir_.path()), kOldProduct);
}

// A journal is trusted input of an elevated process: one no record vouches
// for, one a user could have written, or one that names a place outside its
// folder is left alone.
TEST_F(InstallTransactionTest, AJournalThatFailsTheChecksIsIgnoredAndNothingIsTouched) {
  {
    auto run = BeginWithPayload();
    ASSERT_TRUE(run);
    std::wstring why;
    ASSERT_TRUE(run->SwapIn(&why));
  }
  const std::wstring journalFolder = JoinPath(dir_.path(), kJournalFolderName);
  const Files swapped = ReadTree(dir_.path());
  std::string why;

  FakeCheck unvouched;
  unvouched.vouched = false;
  EXPECT_EQ(Recover(unvouched, &why), Recovery::kIgnored);
  EXPECT_NE(why.find("no record"), std::string::npos) << why;
  EXPECT_EQ(ReadTree(dir_.path()), swapped);

  // A name that leaves the folder.
  const std::wstring journal = JoinPath(journalFolder, L"journal.txt");
  const std::string text = test::ReadFileBytes(journal);
  test::WriteFileBytes(journal, text + "placed\t..\\..\\victim.txt\n");
  EXPECT_EQ(Recover(FakeCheck(), &why), Recovery::kIgnored);
  EXPECT_NE(why.find("leaves the program folder"), std::string::npos) << why;
  EXPECT_EQ(ReadTree(dir_.path()), swapped);
  test::WriteFileBytes(journal, text);

  // Rights that let users write the journal folder, where the record says
  // the volume keeps them. Where it keeps none, the account's own ownership
  // never passes: under UAC it is the user's too.
  FakeCheck rights;
  rights.rights = true;
  if (!KeepsRights(dir_.path())) {
    EXPECT_EQ(Recover(rights, &why), Recovery::kIgnored);
    EXPECT_NE(why.find("owner"), std::string::npos) << why;
    EXPECT_EQ(ReadTree(dir_.path()), swapped);
    return;
  }
  PSECURITY_DESCRIPTOR open = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;BU)", SDDL_REVISION_1, &open, nullptr));
  ASSERT_TRUE(::SetFileSecurityW(journalFolder.c_str(), DACL_SECURITY_INFORMATION, open));
  ::LocalFree(open);
  EXPECT_EQ(Recover(rights, &why), Recovery::kIgnored);
  EXPECT_NE(why.find("may change it"), std::string::npos) << why;
  EXPECT_EQ(ReadTree(dir_.path()), swapped);
}

// An ignored journal is set aside whole: nothing in it is acted on, and the
// next install starts its own.
TEST_F(InstallTransactionTest, AnIgnoredJournalIsSetAsideAndTheNextInstallStarts) {
  {
    auto run = BeginWithPayload();
    ASSERT_TRUE(run);
    std::wstring why;
    ASSERT_TRUE(run->SwapIn(&why));
  }
  const Files swapped = ReadTree(dir_.path());
  std::string why;
  ASSERT_TRUE(SetJournalAside(program_.get(), &why)) << why;
  EXPECT_NE(why.find("set aside as InstallerJournal.ignored-"), std::string::npos) << why;
  EXPECT_FALSE(JournalFolderThere(dir_.path()));
  Files now = ReadTree(dir_.path());
  size_t asideFiles = 0;
  for (auto it = now.begin(); it != now.end();) {
    const bool aside = it->first.rfind(L"InstallerJournal.ignored-", 0) == 0;
    asideFiles += aside;
    it = aside ? now.erase(it) : std::next(it);
  }
  EXPECT_EQ(now, swapped) << "the ignored journal was acted on";
  EXPECT_GT(asideFiles, 0u);
  std::wstring refused;
  JournalHead head;
  head.runId = "4567";
  EXPECT_TRUE(InstallTransaction::Begin(program_.get(), dir_.path(), head, &refused)) << WideToUtf8(refused);
}

// A product file with a second name made elsewhere: only our name moves
// aside and goes; the other name keeps its bytes.
TEST_F(InstallTransactionTest, AFileHardLinkedFromOutsideMovesAsideLikeAnyOther) {
  test::TempDir outside(L"txn-outside");
  WriteTree(dir_.path(), kOldProduct);
  const std::wstring other = JoinPath(outside.path(), L"app-link.exe");
  ASSERT_TRUE(::CreateHardLinkW(other.c_str(), JoinPath(dir_.path(), L"app.exe").c_str(), nullptr));
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    auto run = BeginWithPayload();
    ASSERT_TRUE(run);
    std::wstring why;
    ASSERT_TRUE(run->SwapIn(&why)) << WideToUtf8(why);
    if (commit) {
      ASSERT_TRUE(run->Commit());
      EXPECT_TRUE(run->Finish());
      EXPECT_EQ(ReadTree(dir_.path()), Merged(kOldProduct, kPayload));
    } else {
      ASSERT_TRUE(run->RollBack());
      EXPECT_EQ(ReadTree(dir_.path()), kOldProduct);
    }
    EXPECT_EQ(test::ReadFileBytes(other), "old app");
  }
}

TEST(InstallJournal, ParsesWhatARunWritesAndRefusesWhatItDoesNot) {
  JournalState state;
  std::string why;
  const std::string head =
      "tavrix-install-journal\t2\nrun\tab12\nfolder\tC:\\P\\T\nkey\tT\nversion\t8.2\nfresh\t1\n";
  ASSERT_TRUE(ParseJournal(head + "root\tC:\\P\nswap\t\nreplaced\tdata\\a.txt\nfolder-placed\tplugins\n"
                                  "placed\tbin",
                           &state, &why))
      << why;
  EXPECT_TRUE(state.fresh && state.swapping && !state.swapped);
  // The cut last line is not acted on.
  EXPECT_EQ(state.placed, (std::vector<PlacedName>{{L"data\\a.txt", false, true}, {L"plugins", true, false}}));
  // The head the record's digest covers.
  JournalHead same;
  same.runId = "ab12";
  same.keyName = "T";
  same.version = "8.2";
  same.fresh = true;
  same.createdRoot = L"C:\\P";
  EXPECT_EQ(HeadDigest(state), HeadDigest(L"C:\\P\\T", same));
  same.version = "8.3";
  EXPECT_NE(HeadDigest(state), HeadDigest(L"C:\\P\\T", same));
  for (const std::string& bad :
       {std::string("tavrix-install-journal\t1\nrun\tab12\nfolder\tC:\\P\n"),
        std::string("tavrix-install-journal\t2\nfolder\tC:\\P\n"), head + "placed\tC:\\Windows\\x\n",
        head + "placed\t\\x\n",
        head + "placed\ta\\..\\..\\x\n", head + "root\tC:\\Other\n", head + "surprise\t1\n"}) {
    EXPECT_FALSE(ParseJournal(bad, &state, &why)) << bad;
  }
}

// The order that makes a power cut safe, with a journal that keeps only what
// was flushed: every name is durable before it is moved, and the files are
// flushed before the commit record is written.
class OrderSink : public JournalSink {
 public:
  explicit OrderSink(std::vector<std::string>* events) : events_(events) {}
  bool Append(const std::string& line) override {
    pending_ += line;
    events_->push_back("append " + line.substr(0, line.find('\t')));
    return true;
  }
  bool Flush() override {
    durable_ += pending_;
    pending_.clear();
    events_->push_back("flush");
    return true;
  }
  std::string durable_, pending_;

 private:
  std::vector<std::string>* events_;
};

class OrderFiles : public TransactionFiles {
 public:
  OrderFiles(std::vector<std::string>* events, const OrderSink* sink) : events_(events), sink_(sink) {}
  bool Plan(std::vector<PlacedName>* plan, std::wstring*) override {
    *plan = {{L"app.exe", false, true}, {L"plugins", true, false}};
    return true;
  }
  bool Place(const PlacedName& entry) override {
    const std::string name(entry.name.begin(), entry.name.end());
    durableAtEveryMove &= sink_->durable_.find("\t" + name + "\n") != std::string::npos;
    events_->push_back("place " + name);
    return true;
  }
  bool FlushWrittenFiles() override {
    events_->push_back("flush files");
    return true;
  }
  bool durableAtEveryMove = true;

 private:
  std::vector<std::string>* events_;
  const OrderSink* sink_;
};

TEST(InstallJournal, NamesAreDurableBeforeTheyMoveAndFilesBeforeTheCommit) {
  std::vector<std::string> events;
  auto sink = std::make_unique<OrderSink>(&events);
  auto files = std::make_unique<OrderFiles>(&events, sink.get());
  OrderFiles* moves = files.get();
  InstallTransaction run(L"C:\\P", std::move(sink), std::move(files), L"C:\\P\\InstallerJournal\\new");
  std::wstring why;
  ASSERT_TRUE(run.SwapIn(&why));
  ASSERT_TRUE(run.Commit());
  EXPECT_TRUE(moves->durableAtEveryMove);
  // The files are durable before the entry, which recovery reads as the commit.
  const std::vector<std::string> expected = {"append swap",   "append replaced", "append folder-placed", "flush",
                                             "place app.exe", "place plugins",   "flush files",          "append swapped",
                                             "flush",         "append committed", "flush"};
  EXPECT_EQ(events, expected);
}

}  // namespace
}  // namespace tavrix
