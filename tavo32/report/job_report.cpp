/*
 * Writes the text report of a job run and keeps many of the same findings as structured notes.
 * StartReport must come first, since text is dropped while no report is open; EndReport writes the
 * closing lines and closes the file. All report text passes through WriteString, which sets the
 * line ends and flushes. Findings about single files go through WriteEntry, which also hands them
 * to an echo shared by all reports, and Note stores the structured form. ReportFolder decides
 * where the files lie, for writing as well as for ListReports.
 */
#include "tavo32/job_report.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "pelk32/errors.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "tavo32/compression_level.h"
#include "tavo32/file_node.h"
#include "tavo32/report_text.h"

namespace tavo32 {
namespace {

// Shared by the whole process: true until a report file has been opened, unless SetFirstReportFlag
// changes it.
bool g_bFirstReport = true;

// 61 underscores and two line ends.
const std::string kSeparator = std::string(61, '_') + "\n\n";

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up the copy, because a va_list cannot be read twice; args stays fresh
  // for the second pass.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // The size passed counts the terminating null, which lands on the string's own terminator. A
  // failed format leaves the result empty.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
  va_end(args);
  return out;
}

// The base name of a host or system path: without folder and extension.
std::string BaseName(const std::string& path) {
  // The colon separates too, so "C:WEEKLY.BJF" gives "WEEKLY". Only the last extension is cut:
  // "C:\JOBS\Week.1.BJF" gives "Week.1".
  const std::size_t slash = path.find_last_of("/\\:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string NowText() {
  platform::LocalTime t;
  if (!platform::CurrentLocalTime(t)) return {};
  return FormatDateTimeText(t);
}

const char* FileSystemName(uint32_t fs) {
  switch (fs) {
    case kFsFat16: return "FAT16";
    case kFsFat32: return "FAT32";
    case kFsNtfs: return "NTFS";
    default: return "Unknown";
  }
}

// Drive numbers start at 1 for A, so 3 gives 'A' + 3 - 1 = 'C'.
char DriveLetterOf(int driveNumber) { return static_cast<char>('A' + driveNumber - 1); }

std::string ErrorMessage(uint32_t code) {
  std::string message;
  pelk32::GetErrorMessage(code, message);
  return message;
}

}  // namespace

const char* JobKindName(uint32_t kind) {
  switch (kind) {
    case kJobBackup: return "Backup";
    case kJobRestore: return "Restore";
    case kJobCompare: return "Compare";
    case kJobImageBackup: return "Deviv Evidu Backup";
    case kJobImageRestore: return "Deviv Evidu Restore";
    default: return "";
  }
}

std::string ReportFolder(const std::string& programDirectory, uint32_t kind) {
  // Compare is the fallback: a kind that is neither a backup nor a restore lands in its folder.
  const char* sub = "Compare";
  if (kind == kJobBackup || kind == kJobImageBackup) sub = "Backup";
  if (kind == kJobRestore || kind == kJobImageRestore) sub = "Restore";
  std::string dir = programDirectory;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + "Report Files/" + sub;
}

// Only the base name of the job counts, so jobs of one name in different folders share a report
// file when their kinds share a folder.
std::string ReportPathFor(const std::string& programDirectory, const std::string& jobPath, uint32_t kind) {
  return ReportFolder(programDirectory, kind) + "/" + BaseName(jobPath) + ".txt";
}

std::vector<ReportListEntry> ListReports(const std::string& programDirectory, uint32_t kind) {
  std::vector<ReportListEntry> out;
  std::error_code ec;
  // A missing or unreadable folder sets ec and yields no entries, so the list comes back empty.
  for (const auto& entry : std::filesystem::directory_iterator(ReportFolder(programDirectory, kind), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".txt") != 0 || name.back() == '.') continue;
    if (!entry.is_regular_file(ec)) continue;
    const auto written = entry.last_write_time(ec);
    // A file whose time cannot be read, for instance because it was just deleted, is left out.
    if (ec) continue;
    const auto sys = std::chrono::file_clock::to_sys(written);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
    std::string date, time;
    // The nanosecond count is split into whole seconds and the rest: 1500000000 gives 1 and
    // 500000000.
    const uint64_t ft = platform::FileTimeFromUnix(ns / 1000000000, static_cast<uint32_t>(ns % 1000000000));
    FormatFileTimeTexts(ft, date, time);
    out.push_back({name, date + " " + time});
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

bool CJobReport::FirstReportFlag() { return g_bFirstReport; }
void CJobReport::SetFirstReportFlag(bool value) { g_bFirstReport = value; }

CJobReport::CJobReport(std::string programDirectory) : m_strProgramDir(std::move(programDirectory)) {}

// A report that never reached EndReport is still closed here, without its closing lines.
CJobReport::~CJobReport() { Close(); }

// Can be called again at no cost, since the pointer is cleared. The notes are kept.
void CJobReport::Close() {
  if (m_pFile) std::fclose(m_pFile);
  m_pFile = nullptr;
  m_bOpen = false;
}

void CJobReport::WriteString(std::string_view text) {
  // With no report open the text is dropped, so callers need no check of their own.
  if (!m_bOpen) return;
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // Callers pass a plain "\n", and each becomes CR LF: "a\nb\n" grows from 4 to 6 bytes. Text
    // that already held CR LF would get a second CR.
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  std::fwrite(out.data(), 1, out.size(), m_pFile);
  // Each line reaches the file at once, so a run cut short leaves what it
  // had written.
  std::fflush(m_pFile);
}

int CJobReport::StartReport(const std::string& jobPath, std::string& reportPath, uint32_t kind, bool dataFormat2) {
  Close();
  const std::string programDir =
      m_strProgramDir.empty() ? platform::CSettings::Instance().ProgramDirectory() : m_strProgramDir;
  const std::string folder = ReportFolder(programDir, kind);
  // Set before the steps that can fail, so the caller has the path even when -1 is returned.
  reportPath = ReportPathFor(programDir, jobPath, kind);
  m_strFilePath = reportPath;
  if (!platform::MakeFolders(folder)) return -1;
  // The first report of a process replaces its file; later ones append.
  const bool append = !g_bFirstReport && platform::PathExists(reportPath);
  m_pFile = std::fopen(reportPath.c_str(), append ? "ab" : "wb");
  if (m_pFile == nullptr) return -1;
  std::error_code ec;
  // Only the owner may read or write the report. An error is ignored, so a file system that
  // refuses the change still gets its report.
  std::filesystem::permissions(reportPath, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               ec);
  m_bOpen = true;
  // Cleared only after the file has opened, so after a failed first start the next report still
  // replaces its file.
  g_bFirstReport = false;
  WriteString("Start Job Report\n");
  WriteString(kSeparator);
  WriteString(Printf("\tQOR Arvesta Version: %s\n", kReportVersion));
  WriteString(dataFormat2 ? "\tData Format: 2\n" : "\tData Format: 1\n");
  WriteString("\tJob Name: " + jobPath + "\n");
  return 0;
}

// Without an open report the result is -1 and dateTime keeps its old value.
int CJobReport::WriteJobStarted(std::string& dateTime, uint32_t kind) {
  if (!m_bOpen) return -1;
  dateTime = NowText();
  WriteString(Printf("\t%s Job Started:  %s\n", JobKindName(kind), dateTime.c_str()));
  return 0;
}

// The capacity is the sum of used and free space, while WriteTargetVolume is given it. The serial
// number is printed in hexadecimal without leading zeros, so 0x00AB12CD reads "ab12cd".
void CJobReport::WriteSourceVolume(int driveNumber, uint32_t fs, uint32_t serial, uint64_t used, uint64_t free) {
  WriteString(Printf("\tSource Volume: %c\n", DriveLetterOf(driveNumber)));
  WriteString(Printf("\tVolume Serial Number: %x\n", serial));
  WriteString(Printf("\tFile System Type: %s\n", FileSystemName(fs)));
  WriteString("\tCapacity:" + FormatMegabytes(used + free) + " MB\n");
  WriteString("\tUsed space:" + FormatMegabytes(used) + " MB\n");
  WriteString("\tFree space:" + FormatMegabytes(free) + " MB\n");
}

void CJobReport::WriteTargetVolume(int driveNumber, uint32_t fs, uint32_t serial, uint64_t capacity) {
  WriteString(Printf("\tTarget Volume: %c\n", DriveLetterOf(driveNumber)));
  WriteString(Printf("\tVolume Serial Number: %x\n", serial));
  WriteString(Printf("\tFile System Type: %s\n", FileSystemName(fs)));
  WriteString("\tCapacity:" + FormatMegabytes(capacity) + " MB\n");
}

void CJobReport::WriteBackupTarget(bool toRecorder, char letter, std::string_view name, std::string_view firmware,
                                   uint8_t hostAdapter, uint8_t target, uint8_t lun) {
  if (!toRecorder) {
    WriteString("\tBackup to Disk File.\n");
    return;
  }
  WriteString("\tBackup to CD-Recorder:\n");
  // The name is printed with its length, because a string_view need not end in a null.
  WriteString(Printf("\t(%c:) %.*s (%d:%d:%d)\n", letter, static_cast<int>(name.size()), name.data(), hostAdapter,
                     target, lun));
  WriteString("\tFirmware Version: " + std::string(firmware) + ".\n");
}

void CJobReport::WriteCompressionLevel(uint32_t level) {
  switch (level) {
    case kCompressionLow: WriteString("\tCompression Level: Low.\n"); break;
    case kCompressionNormal: WriteString("\tCompression Level: Normal.\n"); break;
    case kCompressionHigh: WriteString("\tCompression Level: High.\n"); break;
    default: WriteString("\tCompression Level: No.\n"); break;
  }
}

void CJobReport::WriteFileLine(const CFileNode& node, const std::string& previousFolder) {
  WriteFileLine(node.m_strPath, node.m_nSizeLow, node.m_ftWrite, previousFolder);
}

// previousFolder is the folder of the line before, without a final backslash, and the caller keeps
// track of it. For "C:\DATA\A.TXT" the folder is "C:\DATA"; a heading line "C:\DATA\" is written
// only when the two differ.
void CJobReport::WriteFileLine(std::string_view fullPath, uint32_t size, uint64_t writeFileTime,
                               const std::string& previousFolder) {
  const std::size_t slash = fullPath.find_last_of('\\');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view{} : fullPath.substr(0, slash);
  const std::string_view name = slash == std::string_view::npos ? fullPath : fullPath.substr(slash + 1);
  if (folder != previousFolder) WriteString("\t" + std::string(folder) + "\\\n");
  std::string date, time;
  FormatFileTimeTexts(writeFileTime, date, time);
  WriteString(std::string(name) + "\t\t\t\t\t\t\t" + FormatThousands(size) + "\t" + date + " " + time + "\n");
}

void CJobReport::WriteBackupTotals(uint64_t after, uint64_t before, int64_t count) {
  WriteString("\tProcessed File Count: " + FormatThousandsSigned(count) + "\n");
  // Equal sums mean that compression changed nothing in total, so one line is enough.
  if (after == before) {
    WriteString("\tTotal Bytes Backup: " + FormatThousands(after) + "\n");
  } else {
    WriteString("\tTotal Bytes Before Compression: " + FormatThousands(before) + "\n");
    WriteString("\tTotal Bytes After Compression: " + FormatThousands(after) + "\n");
  }
}

void CJobReport::WriteRestoreTotals(uint64_t bytes, int64_t count) {
  if (count == 0) return;
  WriteString("\tProcessed File Count: " + FormatThousandsSigned(count) + "\n");
  WriteString("\tTotal Bytes Before Compression: " + FormatThousands(bytes) + "\n");
}

void CJobReport::WriteCompareTotals(uint64_t bytes, int64_t count) {
  if (count == 0) return;
  WriteString("\tCompared File Count: " + FormatThousandsSigned(count) + "\n");
  WriteString("\tTotal Bytes Comparing: " + FormatThousands(bytes) + "\n");
}

void CJobReport::WriteRegistry(uint32_t kind, bool done) {
  // Kinds outside the range from kJobBackup to kJobCompare are written without a name.
  const char* name = kind >= kJobBackup && kind <= kJobCompare ? JobKindName(kind) : "";
  WriteString(Printf("\t%s Registry: %s\n", name, done ? "Yes" : "No"));
}

// Notes are added even when no report is open, and neither StartReport nor Close empties the list,
// so they outlast the file. The reason is a short key, the detail a readable text.
void CJobReport::Note(std::string_view name, std::string reason, std::string detail) {
  m_notes.push_back({std::string(name), std::move(reason), std::move(detail)});
}

void CJobReport::WriteSkippedExisting(std::string_view name) {
  WriteEntry("\tSkipped File: " + std::string(name) + " - already exists\n");
  Note(name, "exists", "already exists");
}
void CJobReport::WriteSkippedMissing(std::string_view name) {
  WriteEntry("\tSkipped File: " + std::string(name) + " - does not exist\n");
  Note(name, "missing", "does not exist");
}
void CJobReport::WriteSizeChanged(std::string_view name) {
  WriteEntry("\tFile size changed: " + std::string(name) + "\n");
  Note(name, "size", "the size differs");
}
void CJobReport::WriteNotCompared(std::string_view name) {
  WriteEntry("\tFile not compared: " + std::string(name) + "\n");
  Note(name, "contents", "the contents differ");
}
// The report line is the same as in the overload without sizes; the two numbers go only into the
// note.
void CJobReport::WriteSizeChanged(std::string_view name, uint64_t setSize, uint64_t diskSize) {
  WriteEntry("\tFile size changed: " + std::string(name) + "\n");
  Note(name, "size", "the size differs: " + FormatThousands(setSize) + " bytes in the set, " +
                         FormatThousands(diskSize) + " bytes on disk");
  // Note has just appended its entry, so back() is the note of this file.
  m_notes.back().setSize = setSize;
  m_notes.back().diskSize = diskSize;
}
// Without an offset there is no differing position to name, and the note says that the set's copy
// cannot be read or decoded.
void CJobReport::WriteNotCompared(std::string_view name, std::optional<uint64_t> offset) {
  WriteEntry("\tFile not compared: " + std::string(name) + "\n");
  if (offset) {
    Note(name, "contents", "the contents differ at offset " + std::to_string(*offset));
    m_notes.back().offset = offset;
  } else {
    Note(name, "contents", "the contents differ (the set's copy cannot be read or decoded)");
  }
}
void CJobReport::WriteTimeChanged(std::string_view name, uint64_t setTime, uint64_t diskTime) {
  std::string setDate, setClock, diskDate, diskClock;
  FormatFileTimeTexts(setTime, setDate, setClock);
  FormatFileTimeTexts(diskTime, diskDate, diskClock);
  WriteEntry("\tFile time changed: " + std::string(name) + "\n");
  Note(name, "time", "the time differs: " + setDate + " " + setClock + " in the set, " + diskDate + " " + diskClock +
                         " on disk");
  m_notes.back().setTime = setTime;
  m_notes.back().diskTime = diskTime;
}
void CJobReport::WriteReadError(std::string_view name) {
  WriteEntry("\tRead error: " + std::string(name) + "\n");
  Note(name, "read-error", "read error");
}
// The line is written and echoed, but no note is added, as the stop concerns the whole run.
void CJobReport::WriteMediaChanged(std::string_view name) {
  WriteEntry("\tThe media in the drive was changed during the run; the run stopped at: " + std::string(name) + "\n");
}
void CJobReport::WriteCompressionError(std::string_view name) {
  WriteEntry("\tCompression error: " + std::string(name) + "\n");
  Note(name, "compression-error", "compression error");
}
void CJobReport::WriteDecompressionError(std::string_view name) {
  WriteEntry("\tDecompression error: " + std::string(name) + "\n");
  Note(name, "decompression-error", "decompression error");
}
void CJobReport::WriteFileTooLarge(std::string_view name) {
  WriteEntry("\tFile too large to back up (4 GB or more): " + std::string(name) + "\n");
  Note(name, "too-large", "4 GB or more");
}

void CJobReport::WriteTimesNotSet(std::string_view name) {
  WriteEntry("\tTimes not set: " + std::string(name) + " - the set's times are out of range\n");
}

void CJobReport::WriteSkipped(std::string_view name, std::string_view reason) {
  WriteEntry("\tSkipped File: " + std::string(name) + " - " + std::string(reason) + "\n");
  Note(name, "skipped", std::string(reason));
}

// Code 9 is a failed open and 201 a cancelled run. Cancelling goes to the file only, with no echo
// and no note; other codes give two lines and one note with the message text.
void CJobReport::WriteError(std::string_view name, uint32_t code) {
  if (code == 9) {
    WriteEntry("\tFile open failed: " + std::string(name) + "\n");
    Note(name, "open-failed", "the file cannot be opened");
  } else if (code == 201) {
    WriteString("\tUser cancelled\n");
  } else {
    WriteEntry("\tError occurred: " + std::string(name) + "\n");
    WriteEntry(Printf("\t(Error code = %lu : %s)\n", static_cast<unsigned long>(code), ErrorMessage(code).c_str()));
    Note(name, "error", "code " + std::to_string(code) + ": " + ErrorMessage(code));
  }
}

namespace {
// Built on first use, so SetEntryEcho may be called from start-up code in any order. An empty
// function, as at the start, means no echo.
std::function<void(std::string_view)>& EntryEcho() {
  static std::function<void(std::string_view)> echo;
  return echo;
}
}  // namespace

void CJobReport::SetEntryEcho(std::function<void(std::string_view)> echo) { EntryEcho() = std::move(echo); }

// The echo gets the line without its leading tabs and closing line ends, so "\tRead error: X\n"
// arrives as "Read error: X". It is called even when no report is open. The text points into line
// and is valid only during the call.
void CJobReport::WriteEntry(const std::string& line) {
  WriteString(line);
  if (!EntryEcho()) return;
  std::string_view text = line;
  while (!text.empty() && text.front() == '\t') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  EntryEcho()(text);
}

// The order of the tests sets the rank: a cancelled run reads as cancelled even with fatal errors,
// and a fatal error hides skipped files. The code counts only when none of the three flags is set.
std::string CJobReport::ResultText(bool fatal, bool cancelled, bool skipped, uint32_t code) {
  if (cancelled) return ErrorMessage(201);
  if (fatal) return "Fatal Error: Please view the error(s) in above.";
  if (skipped) return "Completed with skipped file(s).";
  return ErrorMessage(code);
}

void CJobReport::WriteOperationResult(uint32_t kind, std::string& resultText, bool fatal, bool cancelled, bool skipped,
                                      uint32_t code) {
  resultText = ResultText(fatal, cancelled, skipped, code);
  WriteString(Printf("\t%s Operation:  %s\n", JobKindName(kind), resultText.c_str()));
}

void CJobReport::WriteJobEnded(std::string& dateTime, uint32_t kind) {
  dateTime = NowText();
  WriteString(Printf("\t%s Job Ended:  %s\n", JobKindName(kind), dateTime.c_str()));
}

// The empty line after the closing text sets off a report appended later to the same file.
void CJobReport::EndReport() {
  WriteString(kSeparator);
  WriteString("End Job Report\n\n");
  Close();
}

}  // namespace tavo32
