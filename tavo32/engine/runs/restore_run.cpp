// The shared reading pieces of the restore, compare and verify runs.
#include <algorithm>

#include "pelk32/errors.h"
#include "restore_impl.h"
#include "tavo32/report_text.h"

namespace tavo32 {

// Keeps a run in step with the disc in hand and feeds its stored bytes to the stream. The open
// flag, disc number, catalog and companion of CSetRun belong together: each path that accepts a
// disc sets the first three and then loads the companion. OpenFirst starts the run, EnsureDisc
// changes discs before a file, and AfterRead catches up when a reader has moved on by itself. The
// read hooks carry data, errors and progress between reader and stream, and ShowRunResult words
// the outcome.
std::string CountText(const char* pattern, const std::string& a, const std::string& b) {
  std::string text = pattern;
  if (auto at = text.find("%1"); at != std::string::npos) text.replace(at, 2, a);
  if (auto at = text.find("%2"); at != std::string::npos) text.replace(at, 2, b);
  return text;
}

void CSetRun::LoadCompanion() {
  // The companion is looked up by way of m_catalog, so the catalog must already be that of the
  // disc in hand.
  m_companion = LoadDiscCompanion(m_media, m_catalog);
  if (!m_onNote) return;
  const uint16_t disc = m_catalog.end.discNumber;
  // A refusal is told once per disc, an absence once for the whole run. Going from disc 1 to 2 and
  // back to a refused disc 1 adds no second note.
  if (m_companion.state == DiscCompanion::State::kRefused &&
      std::find(m_refusedSaid.begin(), m_refusedSaid.end(), disc) == m_refusedSaid.end()) {
    m_refusedSaid.push_back(disc);
    m_onNote("The Linux metadata of disc " + std::to_string(m_catalog.end.discNumber) + " is refused (" +
             m_companion.why + "); its files are read without it.");
  } else if (m_companion.state == DiscCompanion::State::kAbsent && !m_bAbsentSaid) {
    m_bAbsentSaid = true;
    m_onNote("The set carries no Linux metadata: modes, owners, links and checksums are not restored or checked.");
  }
}

uint32_t CSetRun::TryOpen() {
  m_bWrongSet = false;
  if (m_media.OpenBackupFile() != 0) {
    // The drive is probed only after the open has failed, to word the refusal by what is in it.
    m_strRefusal = RefusalOfUnopenedDisc(m_media.ProbeDisc(), m_media.BackupFileName());
  } else if (ReadSetCatalog(m_media, m_catalog, CatalogForm::kCompact) != CatalogFault::kNone) {
    m_strRefusal = RefusedUnreadable();
  } else {
    if (AcceptDisc(m_media, m_catalog)) {
      // The number comes from the disc itself. OpenFirst(1) therefore succeeds with disc 3 of the
      // right set in hand, and it is EnsureDisc(1) that then asks for the change.
      m_nDisc = m_catalog.end.discNumber;
      m_bOpen = true;
      LoadCompanion();
      return 0;
    }
    m_bWrongSet = true;
    m_strRefusal = RefusedOtherSet(SetIdentity::Of(m_catalog));
  }
  m_media.CloseBackupFile();
  return m_bWrongSet ? kSetErrWrongSet : kSetErrOpenFile;
}

uint32_t CSetRun::OpenFirst(uint16_t wanted) {
  if (TryOpen() == 0) return 0;
  if (uint32_t rc = AskForDisc(m_media, m_host, wanted, m_catalog, m_bWrongSet, m_strRefusal, CatalogForm::kCompact))
    return rc;
  m_nDisc = wanted;
  m_bOpen = true;
  LoadCompanion();
  return 0;
}

uint32_t CSetRun::EnsureDisc(uint16_t wanted) {
  if (m_bOpen && m_nDisc == wanted) return 0;
  // The disc in hand is another disc of the set.
  const std::string refusal = m_bOpen ? RefusedWrongNumber(m_nDisc, wanted) : std::string();
  // Cleared before asking, but after the refusal text has used it. If the request fails, the run
  // counts as having no disc, and the next EnsureDisc asks again even for the old number.
  m_bOpen = false;
  if (uint32_t rc = AskForDisc(m_media, m_host, wanted, m_catalog, false, refusal, CatalogForm::kCompact)) return rc;
  m_nDisc = wanted;
  m_bOpen = true;
  LoadCompanion();
  return 0;
}

uint32_t CSetRun::OpenReader(const RestoreEntry& entry, CSetFileReader& reader) {
  return reader.Open(m_catalog, entry.path, entry.totalStored);
}

// Has to run after a read and before anything uses the catalog or companion again: a file that
// began on disc 1 and ended on disc 2 has its checksum looked up in disc 2's companion.
void CSetRun::AfterRead(const CSetFileReader& reader) {
  if (reader.DiscNumber() == m_nDisc) return;
  // The reader went on to a later disc, whose backup file is open now.
  m_nDisc = reader.DiscNumber();
  // The reader read and accepted that disc's catalog as it went on to it:
  // the run takes it (its kept records shared) rather than reading it again.
  bool read = false;
  if (const SetCatalog* later = reader.LaterDiscCatalog(); later && later->end.discNumber == m_nDisc) {
    m_catalog = *later;
    read = true;
  } else {
    read = ReadSetCatalog(m_media, m_catalog, CatalogForm::kCompact) == CatalogFault::kNone;
  }
  if (!read || !AcceptDisc(m_media, m_catalog)) {
    // m_nDisc already holds the new number here, so the cleared flag is what keeps EnsureDisc from
    // taking the disc as ready. The companion is emptied so that no entry of the earlier disc is
    // applied to later files.
    m_bOpen = false;
    m_media.CloseBackupFile();
    m_companion = {};
    return;
  }
  LoadCompanion();
}

uint32_t CReadHooks::ReadDataArea(StreamContext& c, uint8_t* buffer, uint32_t size) {
  std::size_t got = 0;
  const uint32_t rc = m_reader.Read(buffer, size, got);
  if (rc == kSetErrCancelled) {
    c.error = kStreamErrCancelled;
  } else if (rc != 0) {
    // The stream is given just the byte count, so the code is kept here for the run to pick up.
    // Bytes that arrived before the failure are still handed over.
    m_nReadError = rc;
  }
  return static_cast<uint32_t>(got);
}

bool CReadHooks::UpdateProgress(StreamContext&) {
  const bool go = m_run.UpdateProgress();
  m_run.ShowLine(kProgressBytes,
                 CountText(m_pattern, FormatMegabytes(m_run.m_nBytesDone), FormatMegabytes(m_run.m_nBytesTotal)));
  return go;
}

void PrepareReadContext(StreamContext& c, CStreamHooks& hooks, uint64_t total) {
  c.mode = kStreamReadBackup;
  c.type = kImplodeBinary;
  // Only the address is kept, so the hooks must outlive the context.
  c.hooks = &hooks;
  // The reader follows the file across discs, so the stream sees one part
  // holding every stored byte.
  c.toRead = total;
  c.partBytes = total;
  c.readFromParts = 0;
  c.linkMode = true;
}

void ShowRunResult(platform::CHost& host, const char* kindWord, uint32_t error, bool cancelled, bool skipped,
                   std::string& message, bool show) {
  platform::MessageRequest r;
  r.caption = "Operation Finished";
  // The order ranks the outcomes: cancelling hides an error code, and an error hides skipped
  // files.
  if (cancelled) {
    r.text = "User cancelled.";
    r.icon = platform::MessageIcon::kWarning;
  } else if (error != 0) {
    std::string text;
    const auto kind = pelk32::GetErrorMessage(error, text);
    r.text = std::string(kindWord) + " with error(s).\n" + text;
    r.icon = kind == pelk32::kKindError ? platform::MessageIcon::kError : platform::MessageIcon::kWarning;
  } else if (skipped) {
    r.text = std::string(kindWord) + " completed with skipped file(s).";
    r.icon = platform::MessageIcon::kWarning;
  } else {
    r.text = std::string(kindWord) + " completed successfully.";
    r.icon = platform::MessageIcon::kInformation;
  }
  // Filled in even when no box is shown, so a silent caller still gets the wording.
  message = r.text;
  if (show) host.ShowMessage(r);
}

}  // namespace tavo32
