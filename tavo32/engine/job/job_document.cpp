// The job document's options, its job file and its default names.
#include "tavo32/job_document.h"

#include "platform/charset.h"
#include "platform/files.h"

#include <cstdio>

namespace tavo32 {

// The special members are defined here, and Load and OnOpenDocument depend on move assignment:
// both fill a separate document and move it into place when it is complete.
CTavo32Doc::CTavo32Doc() = default;
CTavo32Doc::~CTavo32Doc() = default;
CTavo32Doc::CTavo32Doc(CTavo32Doc&&) noexcept = default;
CTavo32Doc& CTavo32Doc::operator=(CTavo32Doc&&) noexcept = default;

// The lists are emptied and the path cleared before the defaults are set. The title and the
// excluded types stay as they are, and SetDefaults uses both.
bool CTavo32Doc::OnNewDocument() {
  DeleteContents();
  m_strPathName.clear();
  SetDefaults();
  return true;
}

// The title must be in place before this runs, because the last backup name, the media name and
// the backup file name are all taken from it.
void CTavo32Doc::SetDefaults() {
  m_strLastBackupName = m_strTitle;
  m_strMediaName = m_strTitle;
  m_bVerify = 1;
  m_nCompression = kCompressionNormal;
  m_nBackupType = kBackupAll;
  m_nReportBackup = 2;
  m_bBackupRegistry = 0;
  m_cMediaPolicy = 'e';
  // A chosen recorder supplies the address; without one it becomes 0:0:0.
  if (m_targetRecorder) {
    m_nHostAdapter = m_targetRecorder->hostAdapter;
    m_nTarget = m_targetRecorder->target;
    m_nLun = m_targetRecorder->lun;
  } else {
    m_nHostAdapter = m_nTarget = m_nLun = 0;
  }
  m_nRestoreReplace = 1;
  m_nReportRestore = 2;
  m_bRestoreRegistry = 0;
  m_nJobKind = 1;
  m_nSelectedBytes = 0;
  m_nFileCount = m_nDirCounter = m_nFileCounter = 0;
  MakeBackupFileName();
  // Only an empty list gets the default type, so types the document already has survive
  // OnNewDocument.
  if (m_excludedTypes.empty()) m_excludedTypes.push_back(".SWP");
}

void CTavo32Doc::DeleteContents() {
  m_selected.RemoveAll();
  m_deselected.RemoveAll();
  m_dirList.RemoveAll();
  m_fileList.RemoveAll();
  m_scanSkipped.clear();
}

// The order and width of these writes are the job file format. Load reads the same fields in the
// same order, so a field added, moved or widened here must change there too, and files saved
// before would no longer load.
void CTavo32Doc::Serialize(platform::CArchiveWriter& ar) {
  // The chosen recorder's address replaces the one in the fields, so saving can change the
  // document itself. An address set by hand is written only when no recorder is chosen.
  if (m_targetRecorder) {
    m_nHostAdapter = m_targetRecorder->hostAdapter;
    m_nTarget = m_targetRecorder->target;
    m_nLun = m_targetRecorder->lun;
  }
  ar.WriteText(m_strLastBackupName);
  ar.WriteText(m_strBackupFileName);
  ar.WriteText(m_strMediaName);
  ar.WriteByte(m_bVerify);
  ar.WriteU32(m_nCompression);
  ar.WriteU32(m_nBackupType);
  ar.WriteU32(m_nReportBackup);
  ar.WriteByte(m_bBackupRegistry);
  ar.WriteByte(m_cMediaPolicy);
  ar.WriteByte(m_nHostAdapter);
  ar.WriteByte(m_nTarget);
  ar.WriteByte(m_nLun);
  ar.WriteU32(m_nRestoreReplace);
  ar.WriteU32(m_nReportRestore);
  ar.WriteByte(m_bRestoreRegistry);
  ar.WriteU32(m_nJobKind);
  m_selected.Serialize(ar);
  m_deselected.Serialize(ar);
  ar.WriteStringList(m_excludedTypes);
  // The base document's list of embedded items, which a job never has.
  ar.WriteCount(0);
}

namespace {

// Checks that an option read from a file is one of its values.
bool InRange(platform::CArchiveReader& ar, const char* name, uint32_t value, uint32_t low, uint32_t high) {
  // Both bounds are allowed values. A media policy of 'h' lies above 'g' and fails with the number
  // 104 in the message.
  if (value >= low && value <= high) return true;
  ar.Fail(std::string("the option ") + name + " has the value " + std::to_string(value));
  return false;
}

}  // namespace

// Everything is read into d, which replaces this document only after the last check. A failure at
// any point leaves this document as it was and puts the reader's error in why, if given.
bool CTavo32Doc::Load(const std::vector<uint8_t>& bytes, std::string* why) {
  platform::CArchiveReader ar(bytes);
  CTavo32Doc d;
  // Texts written by the Windows version are Windows-1252; ours are UTF-8.
  d.m_strLastBackupName = platform::ToSystemText(ar.ReadText());
  d.m_strBackupFileName = platform::ToSystemText(ar.ReadText());
  d.m_strMediaName = platform::ToSystemText(ar.ReadText());
  d.m_bVerify = ar.ReadByte();
  d.m_nCompression = ar.ReadU32();
  d.m_nBackupType = ar.ReadU32();
  d.m_nReportBackup = ar.ReadU32();
  d.m_bBackupRegistry = ar.ReadByte();
  d.m_cMediaPolicy = ar.ReadByte();
  d.m_nHostAdapter = ar.ReadByte();
  d.m_nTarget = ar.ReadByte();
  d.m_nLun = ar.ReadByte();
  d.m_nRestoreReplace = ar.ReadU32();
  d.m_nReportRestore = ar.ReadU32();
  d.m_bRestoreRegistry = ar.ReadByte();
  d.m_nJobKind = ar.ReadU32();
  // The options are checked only when all of them could be read. The && chain stops at the first
  // bad value, so one option is reported, not several.
  if (ar.Ok()) {
    InRange(ar, "compression", d.m_nCompression, kCompressionNone, kCompressionHigh) &&
        InRange(ar, "backup type", d.m_nBackupType, 1, 3) &&
        InRange(ar, "backup report", d.m_nReportBackup, 1, 2) &&
        InRange(ar, "media policy", d.m_cMediaPolicy, 'e', 'g') &&
        InRange(ar, "restore replace", d.m_nRestoreReplace, 1, 3) &&
        InRange(ar, "restore report", d.m_nReportRestore, 1, 2) && InRange(ar, "job kind", d.m_nJobKind, 1, 5);
  }
  if (ar.Ok()) d.m_selected.Load(ar, nullptr);
  if (ar.Ok()) d.m_deselected.Load(ar, nullptr);
  if (ar.Ok()) d.m_excludedTypes = ar.ReadStringList();
  // This also runs after a failed read, which does no harm because d is then dropped.
  for (auto& t : d.m_excludedTypes) t = platform::ToSystemText(t);
  if (ar.Ok() && ar.ReadCount(2) != 0) ar.Fail("embedded items, which a job file never holds");
  // The file has to end exactly where the job ends; leftover bytes mean it was not written by
  // Serialize in this layout.
  if (ar.Ok() && !ar.AtEnd()) ar.Fail(std::to_string(ar.Remaining()) + " bytes after the end of the job");
  if (!ar.Ok()) {
    if (why) *why = ar.Error();
    return false;
  }
  // These five members are not in the job file. The move below replaces the whole document, so
  // without these copies they would be lost.
  d.m_strTitle = m_strTitle;
  d.m_strPathName = m_strPathName;
  d.m_targetRecorder = m_targetRecorder;
  d.m_nNodeTag = m_nNodeTag;
  d.m_pArchiveStore = m_pArchiveStore;
  *this = std::move(d);
  return true;
}

// The file is loaded into a copy, so an unreadable or malformed file leaves the open document
// untouched.
uint32_t CTavo32Doc::OnOpenDocument(const std::string& hostPath, std::string* why) {
  std::vector<uint8_t> bytes;
  std::string reason;
  if (platform::ReadWholeFile(hostPath, bytes, kMaxJobFileBytes, &reason) != platform::kErrNone) {
    if (why) *why = reason;
    return platform::kErrOpenFile;
  }
  // Load keeps the recorder, the archive store and the node tag of the document it is called on,
  // so the copy needs them first.
  CTavo32Doc copy;
  copy.m_targetRecorder = m_targetRecorder;
  copy.m_pArchiveStore = m_pArchiveStore;
  copy.m_nNodeTag = m_nNodeTag;
  if (!copy.Load(bytes, &reason)) {
    if (why) *why = "not a job file (" + reason + ")";
    return platform::kErrOpenFile;
  }
  // The path and title are set after Load, and only on success. The title is the last part of the
  // path with its extension: "/jobs/weekly.job" gives "weekly.job".
  copy.m_strPathName = hostPath;
  const auto slash = hostPath.rfind('/');
  copy.m_strTitle = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  *this = std::move(copy);
  return platform::kErrNone;
}

uint32_t CTavo32Doc::OnSaveDocument(const std::string& hostPath, std::string* why) {
  platform::CArchiveWriter ar;
  Serialize(ar);
  // Mode 0600 lets only the owner read and write the file. The path and title below change only
  // after the write has succeeded.
  if (platform::WriteFileAtomic(hostPath, ar.Bytes(), 0600, why) != platform::kErrNone) return platform::kErrWriteFile;
  m_strPathName = hostPath;
  const auto slash = hostPath.rfind('/');
  m_strTitle = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  return platform::kErrNone;
}

// Cuts at the last backslash, slash or colon, then at the last dot. "C:\docs\report.old.txt" gives
// "report.old", and a name whose only dot comes first, such as ".profile", gives an empty text.
std::string BaseNameOf(std::string_view path) {
  const auto sep = path.find_last_of("\\/:");
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

void CTavo32Doc::MakeBackupFileName(std::optional<std::string_view> title) {
  platform::LocalTime now;
  // A null time tells MakeBackupFileNameAt that the clock could not be read, and it then uses a
  // fixed name.
  MakeBackupFileNameAt(title, platform::CurrentLocalTime(now) ? &now : nullptr);
}

void CTavo32Doc::MakeBackupFileNameAt(std::optional<std::string_view> title, const platform::LocalTime* now) {
  if (now == nullptr) {
    m_strBackupFileName = "MyBackup.NBF";
    return;
  }
  // Two-digit year: 1999 gives 99 and 2024 gives 24. For 2100 the difference is 100, which the %
  // 100 below turns into 00.
  const int yy = now->year < 2000 ? now->year - 1900 : now->year - 2000;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d%02d%02d_%02d%02d%02d", yy % 100, now->month % 100, now->day % 100,
                now->hour % 100, now->minute % 100, now->second % 100);
  // Without a title argument the document's own title is used. With the title "weekly.job" on 5
  // March 2024 at 14:07:09 the name is "weekly_240305_140709.NBF".
  m_strBackupFileName = BaseNameOf(title ? *title : std::string_view(m_strTitle)) + "_" + stamp + ".NBF";
}

}  // namespace tavo32
