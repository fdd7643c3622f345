// The parts shared by the restore, compare and verify runs: the disc in
// hand with its catalog, finding a file's disc, the reader of a file's
// stored bytes across discs, and the progress window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "tavo32/backup_set_reader.h"
#include "tavo32/companion.h"
#include "tavo32/compress_stream.h"
#include "tavo32/job_document.h"
#include "tavo32/job_report.h"
#include "tavo32/restore.h"

namespace tavo32 {

inline constexpr uint32_t kCopyBufferSize = 32768;
inline constexpr uint32_t kCompareBufferSize = 12596;
inline constexpr int kProgressFiles = 1032;
inline constexpr int kProgressBytes = 1033;

// "%1 of %2 <what>." with both numbers filled.
std::string CountText(const char* pattern, const std::string& a, const std::string& b);

class CSetRun {
 public:
  CSetRun(IBackupMedia& media, platform::CHost& host) : m_media(media), m_host(host) {}

  // Opens the backup file on the disc in the drive, or asks for `wanted`
  // when it cannot be opened. 0, 201 or a read error.
  uint32_t OpenFirst(uint16_t wanted);
  // Opens the backup file on the disc in the drive without asking.
  uint32_t TryOpen();
  // Makes `wanted` the disc in hand, asking for it when another one is in.
  uint32_t EnsureDisc(uint16_t wanted);
  // Positions `reader` at the entry's data on the disc in hand.
  uint32_t OpenReader(const RestoreEntry& entry, CSetFileReader& reader);
  // After a read that went on to later discs: the disc in hand is the
  // reader's, and its catalog is read again.
  void AfterRead(const CSetFileReader& reader);

  const SetCatalog& Catalog() const { return m_catalog; }
  // The number of the disc in hand; 0 when none is open.
  uint16_t DiscInHand() const { return m_bOpen ? m_nDisc : 0; }
  // The companion file of the disc in hand (read with its catalog).
  const DiscCompanion& Companion() const { return m_companion; }
  // Called with each line about the set's Linux metadata: none on the
  // first disc read, or a companion file refused.
  std::function<void(const std::string&)> m_onNote;
  uint16_t CompressionLevel() const { return m_catalog.start.compressionLevel; }
  bool LinkMode() const { return m_catalog.end.linkMode == 1; }

  // The progress window and the bar; false when the person cancelled.
  void OpenProgress(const char* title) { m_pProgress = m_host.OpenProgress(title); }
  void CloseProgress() { m_pProgress.reset(); }
  void ShowLine(int line, const std::string& text) {
    if (m_pProgress) m_pProgress->SetLine(line, text);
  }
  bool UpdateProgress() {
    if (!m_pProgress) return true;
    ShowFigures();
    return !m_pProgress->IsCancelled();
  }
  // The bar and the figures, without asking for a cancel.
  void ShowFigures() {
    if (!m_pProgress) return;
    m_pProgress->SetBar(m_nBytesDone, m_nBytesTotal);
    platform::ProgressFigures f;
    f.filesDone = m_nFilesDone;
    f.filesTotal = m_nFilesTotal;
    f.bytesDone = m_nBytesDone;
    f.bytesTotal = m_nBytesTotal;
    f.disc = m_bOpen ? m_nDisc : 0;
    m_pProgress->SetFigures(f);
  }

  IBackupMedia& m_media;
  platform::CHost& m_host;
  uint64_t m_nBytesDone = 0;
  uint64_t m_nBytesTotal = 0;
  uint64_t m_nFilesDone = 0;   // for the progress figures, kept by the run
  uint64_t m_nFilesTotal = 0;

 private:
  // Reads the companion of the disc whose catalog was just read.
  void LoadCompanion();

  SetCatalog m_catalog;
  DiscCompanion m_companion;
  bool m_bAbsentSaid = false;
  std::vector<uint16_t> m_refusedSaid;  // discs whose refused companion was reported
  uint16_t m_nDisc = 0;
  bool m_bOpen = false;
  bool m_bWrongSet = false;  // the disc in the drive holds another set
  std::string m_strRefusal;  // why TryOpen did not take the disc in the drive
  std::unique_ptr<platform::CProgressWindow> m_pProgress;
};

// The stream hooks of reading a set: the stored bytes come from a
// CSetFileReader (which follows the file across discs itself), progress and
// cancel from the run.
class CReadHooks final : public CStreamHooks {
 public:
  CReadHooks(CSetRun& run, CSetFileReader& reader, const char* bytesPattern)
      : m_run(run), m_reader(reader), m_pattern(bytesPattern) {}
  uint32_t ChangeDisc(StreamContext&) override { return kSetErrInvalidParameter; }
  uint32_t WriteDisc(StreamContext&, const uint8_t*, uint32_t) override { return kSetErrInvalidParameter; }
  uint32_t NextDisc(StreamContext&) override { return kSetErrInvalidParameter; }
  uint32_t ReadDataArea(StreamContext& c, uint8_t* buffer, uint32_t size) override;
  void AddBytesDone(uint64_t bytes) override { m_run.m_nBytesDone += bytes; }
  bool UpdateProgress(StreamContext&) override;

  uint32_t m_nReadError = 0;  // the reader's error, when a read failed

 private:
  CSetRun& m_run;
  CSetFileReader& m_reader;
  const char* m_pattern;
};

// Prepares a decompression stream context reading `total` stored bytes.
void PrepareReadContext(StreamContext& c, CStreamHooks& hooks, uint64_t total);

// The result message of a restore or compare ("Operation Finished"): a run
// that skipped anything never reads "completed successfully".
void ShowRunResult(platform::CHost& host, const char* kindWord, uint32_t error, bool cancelled, bool skipped,
                   std::string& message, bool show);

}  // namespace tavo32

namespace tavo32 {

// Reads a file's stored bytes (from the disc of its first part on, asking
// for later discs) and the checksum of the content they decode to. Leaves
// the disc that ends the file in hand, its companion read. Returns 0 with
// `readable` false when the data cannot be read or decoded, 201 when a disc
// prompt was cancelled.
uint32_t HashSetContent(CSetRun& run, const RestoreEntry& e, Checksum128& digest, bool& readable);

// What the companion of the disc in hand says of a content checksum.
enum class ContentCheck { kMatch, kDamaged, kNoChecksum };
ContentCheck CheckContentSum(const CSetRun& run, const std::string& path, const Checksum128& digest);

}  // namespace tavo32
