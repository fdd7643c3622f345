// The backup's Start sequence on an emulated recorder: the checks before the
// run and their messages, the room on the disc, the media check of a CD-RW
// holding data under each media option (unattended, prompt, overwrite with
// its erase), Ready to Backup, and the job's catalog file after the run.
#include "backup_run_fixture.h"

namespace tavo32 {
namespace {

using namespace tavo32::backup_run_testing;

const Model kFormat1{"RICOH", "CD-R/RW MP7080A", 1};

class BackupStartTest : public BackupRunTest {
 protected:
  // A CD-RW in the tray; with `earlierSet`, holding an earlier backup.
  void RewritableWithData(bool earlierSet) {
    // The disc goes in before the earlier backup runs, because that backup is what puts the first
    // closed session on it. The earlier source file is then deleted, and its entry in m_files
    // dropped, so a later job does not pick it up. Tests must call Write and MakeJob again
    // afterwards, since the job left in m_doc is the earlier one.
    std::string error;
    const std::string name = std::string("rw") + vrec::kDiscSuffix;
    ASSERT_TRUE(vrec::CDisc::Create(m_changer + "/" + name, vrec::MediaKind::kCdRw, 20000, error)) << error;
    ASSERT_TRUE(vrec::WriteTray(m_changer, {name, false}));
    if (!earlierSet) return;
    Write("src/earlier.txt", Pattern(2000, 20, true));
    MakeJob(kCompressionNone);
    BackupRunOutcome outcome;
    ASSERT_EQ(Run(outcome), 0u) << outcome.message;
    fs::remove(m_env.Path("src/earlier.txt"));
    m_files.erase("src/earlier.txt");
  }
  // Opens the disc image afresh on each call, so the count shows what was really stored. Sessions
  // still open are not counted, and a disc that cannot be opened counts as 0, so a test expecting
  // 1 or 2 fails then.
  std::size_t Sessions() const {
    std::string error;
    auto disc = vrec::CDisc::Open(m_changer + "/rw" + vrec::kDiscSuffix, error);
    if (!disc) return 0;
    std::size_t n = 0;
    for (const auto& s : disc->State().sessions) n += s.closed ? 1 : 0;
    return n;
  }
  // Messages are told apart by their buttons; the tests use Yes/No/Cancel to recognise the
  // question whether to append or overwrite.
  int Questions(platform::MessageButtons buttons) const {
    int n = 0;
    for (const auto& e : m_host.Events())
      n += e.kind == platform::CScriptedHost::Event::kMessage && e.buttons == buttons ? 1 : 0;
    return n;
  }
  // The whole text must match, line breaks included; part of a message is not enough.
  bool Shown(const std::string& text) const {
    const auto texts = m_host.Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  BackupStartOutcome m_outcome;
};

struct CheckCase {
  const char* name;
  // Applied after MakeJob, so each case starts from a valid job and breaks one thing in it.
  std::function<void(CTavo32Doc&)> spoil;
  bool noRecorder;
  const char* message;
  // Can be 0: having nothing to back up is not an error code, so the test also needs m_outcome.ran
  // to see that no run took place.
  uint32_t code;
};

class BackupStartChecks : public BackupStartTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(BackupStartChecks, FirstFailingCheckShowsItsMessageAndWritesNothing) {
  SetUpRecorder(kFormat1, true);
  Write("src/a.txt", Pattern(100, 1, true));
  MakeJob(kCompressionNone);
  GetParam().spoil(m_doc);
  // A null drive stands for a machine without a recorder.
  EXPECT_EQ(StartBackup(m_doc, GetParam().noRecorder ? nullptr : m_drive, m_host, {}, &m_outcome), GetParam().code);
  EXPECT_FALSE(m_outcome.ran);
  EXPECT_EQ(m_outcome.message, GetParam().message);
  EXPECT_TRUE(Shown(GetParam().message));
  // SetUpRecorder is called with true here, yet no disc may appear: the checks have to finish
  // before anything is written.
  EXPECT_TRUE(Discs().empty());
}

// The name of 65 characters is 61 letters and the four of ".NBF", one over the limit, so the
// suffix counts towards the 64.
INSTANTIATE_TEST_SUITE_P(
    Checks, BackupStartChecks,
    ::testing::Values(
        CheckCase{"NoRecorder", [](CTavo32Doc&) {}, true, "No supported CD-Recorder found.", 17},
        CheckCase{"EmptyName", [](CTavo32Doc& d) { d.m_strBackupFileName.clear(); }, false,
                  "The backup file name is invalid. It is zero length or exceeding maximum of 64 characters.", 200},
        CheckCase{"NameOf65", [](CTavo32Doc& d) { d.m_strBackupFileName = std::string(61, 'n') + ".NBF"; }, false,
                  "The backup file name is invalid. It is zero length or exceeding maximum of 64 characters.", 200},
        CheckCase{"NothingSelected", [](CTavo32Doc& d) { d.m_selected.RemoveAll(); }, false,
                  "No file from the selected file set needs to be backed up.", 0},
        CheckCase{"NothingToBackUp",
                  [](CTavo32Doc& d) {
                    // An incremental backup after every file's archive bit was cleared.
                    d.m_nBackupType = kBackupIncremental;
                    // The file set has to be built first, because the loop marks its entries as
                    // done and ClearArchiveBits then works from those marks. With the bits
                    // cleared, the incremental job finds no file left to take.
                    d.BuildFileSet(nullptr);
                    for (std::size_t i = 0; i < d.m_fileList.GetCount(); ++i) d.m_fileList.SetDone(i, true);
                    d.ClearArchiveBits();
                  },
                  false, "No file from the selected file set needs to be backed up.", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BackupStartTest, NoRoomStopsAnAppendButNotAnOverwrite) {
  SetUpRecorder(kFormat1, false);
  std::string error;
  const std::string name = std::string("tiny") + vrec::kDiscSuffix;
  ASSERT_TRUE(vrec::CDisc::Create(m_changer + "/" + name, vrec::MediaKind::kCdRw, 2000, error)) << error;
  ASSERT_TRUE(vrec::WriteTray(m_changer, {name, false}));
  uint32_t freeBlocks = 0;
  ASSERT_EQ(m_drive->GetDiscFreeBlocks(freeBlocks), 0u);
  // Guards the set-up: the disc must really be as small as intended, or the refusal below would
  // prove nothing.
  ASSERT_LE(freeBlocks, 2000u);
  Write("src/a.txt", Pattern(100, 1, true));
  MakeJob(kCompressionNone);
  // 'e' appends, 'f' overwrites and 'g' asks, as the tests that follow show.
  m_doc.m_cMediaPolicy = 'e';
  EXPECT_EQ(StartBackup(m_doc, m_drive, m_host, {}, &m_outcome), 2u);
  EXPECT_FALSE(m_outcome.ran);
  EXPECT_EQ(m_outcome.message, "Insufficient free space.");
  // Overwrite goes on to the scan and the run (which finds no room either).
  m_doc.m_cMediaPolicy = 'f';
  EXPECT_EQ(StartBackup(m_doc, m_drive, m_host, {}, &m_outcome), 2u);
  EXPECT_TRUE(m_outcome.ran);
}

// With nobody to answer, 'g' is turned into 'e' in the document itself, so the job keeps the
// append policy after the Start.
TEST_F(BackupStartTest, UnattendedPromptAppendsWithoutAsking) {
  SetUpRecorder(kFormat1, false);
  RewritableWithData(true);
  ASSERT_EQ(Sessions(), 1u);
  Write("src/a.txt", Pattern(5000, 2, true));
  MakeJob(kCompressionNormal);
  m_doc.m_cMediaPolicy = 'g';
  m_doc.m_strBackupFileName = "Second.NBF";
  BackupStartOptions options;
  options.unattended = true;
  ASSERT_EQ(StartBackup(m_doc, m_drive, m_host, options, &m_outcome), 0u) << m_outcome.run.message;
  EXPECT_EQ(m_doc.m_cMediaPolicy, 'e');
  EXPECT_EQ(Questions(platform::MessageButtons::kYesNoCancel), 0);
  EXPECT_EQ(Sessions(), 2u);  // appended: the earlier set is still there
}

// Yes means append. The erase warning must not be shown, and the second closed session shows that
// the earlier set was kept.
TEST_F(BackupStartTest, PromptAnsweredYesAppends) {
  SetUpRecorder(kFormat1, false);
  RewritableWithData(true);
  Write("src/a.txt", Pattern(5000, 2, true));
  MakeJob(kCompressionNone);
  m_doc.m_cMediaPolicy = 'g';
  m_doc.m_strBackupFileName = "Second.NBF";
  m_host.QueueAnswer(platform::MessageAnswer::kYes);
  ASSERT_EQ(StartBackup(m_doc, m_drive, m_host, {}, &m_outcome), 0u) << m_outcome.run.message;
  EXPECT_EQ(Questions(platform::MessageButtons::kYesNoCancel), 1);
  EXPECT_FALSE(Shown("The target media is about to be erased."));
  EXPECT_EQ(Sessions(), 2u);
}

TEST_F(BackupStartTest, PromptCancelledEndsTheStartSilently) {
  SetUpRecorder(kFormat1, false);
  RewritableWithData(true);
  Write("src/a.txt", Pattern(5000, 2, true));
  MakeJob(kCompressionNone);
  m_doc.m_cMediaPolicy = 'g';
  // The cancel gives 201 and leaves the disc with its one earlier session.
  m_host.QueueAnswer(platform::MessageAnswer::kCancel);
  EXPECT_EQ(StartBackup(m_doc, m_drive, m_host, {}, &m_outcome), 201u);
  EXPECT_FALSE(m_outcome.ran);
  EXPECT_EQ(Questions(platform::MessageButtons::kYesNoCancel), 1);
  EXPECT_EQ(Sessions(), 1u);
}

// Both ways into an overwrite must end alike: policy 'f' directly, and 'g' answered with No.
TEST_F(BackupStartTest, OverwriteErasesTheRewritableDiscFirst) {
  for (char policy : {'f', 'g'}) {
    SCOPED_TRACE(policy);
    // Each pass starts without the recorder, discs and sources of the one before; otherwise the
    // session count and the catalog would mix two runs.
    m_writers.clear();
    fs::remove_all(m_env.Path("changer"));
    fs::remove_all(m_env.Path("src"));
    SetUpRecorder(kFormat1, false);
    RewritableWithData(true);
    Write("src/a.txt", Pattern(5000, 2, true));
    MakeJob(kCompressionNone);
    m_doc.m_cMediaPolicy = static_cast<uint8_t>(policy);
    // Answers are taken in the order they are queued, so the one to the policy question must come
    // before the one to the erase warning. Policy 'f' skips the question and needs only the
    // second.
    if (policy == 'g') m_host.QueueAnswer(platform::MessageAnswer::kNo);  // Overwrite
    m_host.QueueAnswer(platform::MessageAnswer::kOk);                      // the erase warning
    ASSERT_EQ(StartBackup(m_doc, m_drive, m_host, {}, &m_outcome), 0u) << m_outcome.run.message;
    EXPECT_TRUE(Shown("The target media is about to be erased."));
    EXPECT_EQ(Sessions(), 1u);  // erased, then the new set
    // Reads the set back from the disc, because one session alone could also be the earlier one.
    // The catalog must list only src/a.txt.
    CImageMedia media = Gather(std::string("rw") + vrec::kDiscSuffix, m_outcome.run.backupFileName);
    SetCatalog catalog;
    ASSERT_EQ(ReadSetCatalog(media, catalog), CatalogFault::kNone);
    ASSERT_EQ(catalog.files.size(), 1u);
    EXPECT_EQ(catalog.files[0].path, Sys("src/a.txt"));
  }
}

TEST_F(BackupStartTest, ReadyFiguresThenRunAndCatalogFile) {
  SetUpRecorder(kFormat1, true);
  Write("src/a.txt", Pattern(3'000'000, 3, true));
  Write("src/b/c.txt", Pattern(100, 4, true));
  MakeJob(kCompressionNormal);
  ASSERT_EQ(StartBackup(m_doc, m_drive, m_host, {}, &m_outcome), 0u) << m_outcome.run.message;
  EXPECT_EQ(m_outcome.files, 2u);
  // 3,000,000 and 100 bytes make 3,000,100, which the message shows as 3 MB.
  EXPECT_EQ(m_outcome.bytes, 3'000'100u);
  EXPECT_EQ(m_outcome.media, 1u);
  EXPECT_TRUE(Shown("Ready to Backup\nTotal file(s): 2\nTotal file size: 3 MB\nEstimated number of blank media needed: 1"));
  EXPECT_EQ(m_doc.m_nJobKind, 1u);
  // The job's catalog file holds the file set with the locations the run
  // stored, under the name the set has on the disc.
  const std::string programDir = platform::CSettings::Instance().ProgramDirectory();
  // The name comes from the run's outcome and not from the job, as the run settles the name the
  // set has on the disc.
  EXPECT_EQ(m_outcome.catalogPath, CatalogPathFor(programDir, m_outcome.run.backupFileName));
  EXPECT_TRUE(ReadAll(m_outcome.catalogPath) ==
              CatalogBytes(m_outcome.run.backupFileName, m_doc.m_dirList, m_doc.m_fileList));
  CatalogContents contents;
  // Here 1 is the result for a catalog that was read, unlike the calls in these tests that return
  // 0 on success.
  ASSERT_EQ(ReadCatalog(m_outcome.catalogPath, contents), 1);
  ASSERT_EQ(contents.files.GetCount(), 2u);
  EXPECT_EQ(contents.files[0].m_nDisc, 1);
  EXPECT_GT(contents.files[0].m_nStored, 0u);
  // Cancel at Ready to Backup: nothing more is written.
  const auto before = Discs();
  // The job is complete and could run again, so the unchanged disc list is due to the cancel
  // alone.
  m_host.QueueAnswer(platform::MessageAnswer::kCancel);
  EXPECT_EQ(StartBackup(m_doc, m_drive, m_host, {}, &m_outcome), 201u);
  EXPECT_FALSE(m_outcome.ran);
  EXPECT_EQ(Discs(), before);
}

}  // namespace
}  // namespace tavo32

namespace tavo32 {
namespace {

// Verify after backup: the Start runs the verify on the disc just written;
// a verify that fails makes the run's outcome an error and keeps the
// archive bits.
TEST_F(BackupStartTest, VerifyAfterBackupDecidesTheOutcome) {
  SetUpRecorder(kFormat1, true);
  Write("src/a.txt", Pattern(300'000, 5, true));
  Write("src/b/c.txt", Pattern(1000, 6, true));
  MakeJob(kCompressionNormal);
  m_doc.m_bVerify = 1;
  // The options are left at their defaults, so the Start supplies the verify itself; the second
  // half replaces it with a callback that fails.
  ASSERT_EQ(StartBackup(m_doc, m_drive, m_host, {}, &m_outcome), 0u) << m_outcome.run.message;
  EXPECT_EQ(m_outcome.run.message, "Backup completed successfully.");

  fs::remove_all(m_env.Path("changer"));
  m_writers.clear();
  SetUpRecorder(kFormat1, true);
  Write("src/b/c.txt", Pattern(1000, 7, true));  // changed: its archive bit is set again
  MakeJob(kCompressionNormal);
  m_doc.m_bVerify = 1;
  BackupStartOptions options;
  int verifies = 0;
  // Counting the calls shows that the verify ran once. Its 1011 must come back as the Start's own
  // result.
  options.run.verify = [&verifies] {
    ++verifies;
    return 1011u;  // a file differs from its copy on the disc
  };
  EXPECT_EQ(StartBackup(m_doc, m_drive, m_host, options, &m_outcome), 1011u);
  EXPECT_EQ(verifies, 1);
  // A rfind from position 0 that returns 0 tests for a prefix, so the text after the first line
  // may vary.
  EXPECT_EQ(m_outcome.run.message.rfind("Backup with error(s).\n", 0), 0u) << m_outcome.run.message;
  const Bytes report = ReadAll(m_outcome.run.reportPath);
  const std::string text(report.begin(), report.end());
  // The first and last match coincide when the line occurs once, and also when it is absent; only
  // a repeated line fails.
  EXPECT_EQ(text.find("Backup Operation:  No error."), text.rfind("Backup Operation:  No error.")) << text;
  uint32_t attributes = 0;
  ASSERT_EQ(platform::GetFileAttributesOf(m_env.Path("src/b/c.txt"), attributes), 0u);
  // 0x20 is the archive attribute. It has to stay set, so that an incremental backup still takes
  // the file whose copy did not verify.
  EXPECT_NE(attributes & 0x20, 0u);
}

}  // namespace
}  // namespace tavo32

namespace tavo32 {
namespace {

// An empty recorder: with a person to ask, the Start asks for a disc and
// goes on once one is in; a cancel ends it; without a person it is the
// drive's error, shown as an error.
struct EmptyCase {
  const char* name;
  bool ask;
  bool insert;
  uint32_t code;
};

class EmptyRecorderStart : public BackupStartTest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyRecorderStart, AsksForADiscWhenSomeoneCanAnswer) {
  const EmptyCase& c = GetParam();
  SetUpRecorder(kFormat1, false);
  Write("src/a.txt", Pattern(5000, 2, true));
  MakeJob(kCompressionNone);
  // An empty name leaves the tray without a disc. This comes after SetUpRecorder, which prepares
  // the recorder first.
  ASSERT_TRUE(vrec::WriteTray(m_changer, {"", false}));
  // Either a disc appears just before the prompt returns, or the prompt is cancelled. The case
  // with nobody to ask also queues a cancel, but shows no prompt that could use it.
  if (c.insert) m_host.insertBeforePrompt = {std::string("disc-0001") + vrec::kDiscSuffix};
  else m_host.QueueAnswer(platform::MessageAnswer::kCancel);
  BackupStartOptions options;
  options.askForDisc = c.ask;
  EXPECT_EQ(StartBackup(m_doc, m_drive, m_host, options, &m_outcome), c.code) << m_outcome.message;
  EXPECT_EQ(m_host.prompts, c.ask ? 1 : 0);
  // The run happens only in the case that ends with 0; both 201 and 1015 stop before it.
  EXPECT_EQ(m_outcome.ran, c.code == 0);
  if (!c.ask) {
    bool errorIcon = false;
    // Text and icon must belong to the same event, so the right words under another icon do not
    // count.
    for (const auto& e : m_host.Events())
      errorIcon |= e.text == "Medium not present." && e.icon == platform::MessageIcon::kError;
    EXPECT_TRUE(errorIcon);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptyRecorderStart,
                         ::testing::Values(EmptyCase{"DiscInserted", true, true, 0},
                                           EmptyCase{"PromptCancelled", true, false, 201},
                                           EmptyCase{"NobodyToAsk", false, false, 1015}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavo32
