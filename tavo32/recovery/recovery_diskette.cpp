// The recovery diskette run: driver files kept off the diskette while it is
// formatted, the system files, CD-ROM drivers, DOS tools and "Restore.exe"
// copied onto it, and its CONFIG.SYS and AUTOEXEC.BAT written.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "diskette_fs.h"
#include "platform/diskette.h"
#include "platform/drive_map.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "tavo32/recovery.h"

namespace tavo32 {
namespace {

namespace fs = std::filesystem;
using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

constexpr const char* kTitle = "Emergency Recovery Diskette and CD";
constexpr const char* kUnableToCopy = "Unable to copy file: ";
constexpr const char* kRunFailed =
    "Creating Startup Disk has failed.\n\nCreating Startup Disk using Add/Remove Programs Properties\nfrom Windows' "
    "utilities may fill up the floppy.\nYou can still create a Startup Disk without using Windows' utilities.\nPlease "
    "empty your floppy disk, check related files and try again.";

// The cast to unsigned char keeps toupper defined for bytes above 127, which a signed char would
// pass as negative values.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement that holds the pattern is not
  // replaced again and the loop ends. The pattern must not be empty.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// `name` in `folder`, without regard to case.
std::string FindIgnoringCase(const std::string& folder, const std::string& name) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (Upper(it->path().filename().string()) == Upper(name)) return it->path().string();
  // With no match the plain path is returned: a copy from it then fails with a message naming the
  // file, and a folder can still be created under that name.
  return (fs::path(folder) / name).string();
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";  // DOS text files end lines with CR LF
  return text;
}

}  // namespace

// Holds the state of one run. m_fs exists even when no diskette drive was found, so each use of it
// must first check m_bDiskette.
class CRecoveryDiskette::CImpl {
 public:
  CImpl(platform::CHost& host, RecoveryOptions options)
      : m_host(host), m_o(std::move(options)), m_scratch(platform::CSettings::Instance().TempDirectory()) {
    m_bDiskette = platform::GetDisketteDrive(m_o.driveLetter, m_drive, &m_why);
    m_o.driveLetter = static_cast<char>(std::toupper(static_cast<unsigned char>(m_o.driveLetter)));
    m_fs = std::make_unique<CDisketteFs>(m_drive.path);
  }

  std::string Root() const { return std::string(1, m_o.driveLetter) + ":\\"; }
  bool Is95() const { return m_o.flavour == RecoveryFlavour::kWindows95; }

  void Show(const std::string& text, MessageIcon icon = MessageIcon::kError) {
    m_host.Show(text, MessageButtons::kOk, icon);
  }
  bool AskOkCancel(const std::string& text) {
    return m_host.Show(text, MessageButtons::kOkCancel, MessageIcon::kWarning, MessageAnswer::kCancel) ==
           MessageAnswer::kOk;
  }
  void CheckDiskette() { Show("Please check the diskette in drive " + std::string(1, m_o.driveLetter) + "."); }

  // Copies a host file onto the diskette; a failure is shown.
  bool CopyToDiskette(const std::string& source, const std::string& name) {
    // The source is opened only to learn that it can be read, so a missing file and a failed copy
    // end in the same message.
    std::ifstream probe(source, std::ios::binary);
    if (!m_bDiskette || !probe || !m_fs->CopyIn(source, name)) {
      Show(kUnableToCopy + source);
      return false;
    }
    return true;
  }

  bool KeepDriversOffTheDiskette(DriverList& drivers);
  bool PrepareDiskette();
  bool CopySystemFiles();
  bool CopyDrivers(const DriverList& drivers, std::vector<std::string>& copied);
  bool CopyDosTools(const std::vector<std::string>& copied);
  bool WriteStartupFile(const std::string& name, const std::vector<std::string>& lines);
  bool Format();
  void DeleteCopies() {
    for (const std::string& c : m_copies) std::remove(c.c_str());
    m_copies.clear();
  }
  void Step(uint32_t total) {
    if (m_progress) m_progress->SetBar(std::min(++m_nStep, total), total);
  }

  platform::CHost& m_host;
  RecoveryOptions m_o;
  std::string m_scratch;
  platform::DisketteDrive m_drive;
  bool m_bDiskette = false;
  std::string m_why;
  std::unique_ptr<CDisketteFs> m_fs;
  std::vector<std::string> m_copies;  // driver files kept in the Windows TEMP folder
  std::unique_ptr<platform::CProgressWindow> m_progress;
  uint32_t m_nStep = 0;
};

// Formatting would erase drivers that lie on the target diskette, so these are first copied to the
// TEMP folder and their location is changed to the copy, which CopyDrivers reads later. Drivers
// located elsewhere are left as they are.
bool CRecoveryDiskette::CImpl::KeepDriversOffTheDiskette(DriverList& drivers) {
  const std::string root = Upper(Root());
  bool ok = true;
  for (auto& d : drivers) {
    if (Upper(d->m_strLocation).find(root) == std::string::npos) continue;
    const std::string name = GetDriverFileName(d->m_strLine);
    const std::string tempFolder = FindIgnoringCase(m_o.windowsDir, "TEMP");
    platform::MakeFolders(tempFolder);
    const std::string copy = (fs::path(tempFolder) / name).string();
    // What follows the root is the name on the diskette: "a:\OAKCDROM.SYS" with the root "A:\"
    // gives "OAKCDROM.SYS". Upper keeps the length, so a position found in its result fits the
    // original text.
    const std::string onDiskette = d->m_strLocation.substr(Upper(d->m_strLocation).find(root) + root.size());
    if (!m_bDiskette || !m_fs->CopyOut(onDiskette, copy)) {
      Show(kUnableToCopy + d->m_strLocation);
      ok = false;
      break;
    }
    m_copies.push_back(copy);
    d->m_strLocation = copy;
  }
  return ok;
}

bool CRecoveryDiskette::CImpl::Format() {
  if (!m_bDiskette) return false;
  // The diskette's boot code stays: a diskette made bootable before keeps
  // starting the same way.
  std::string bootFile;
  platform::CDisketteMedium medium;
  if (medium.Open(m_drive) == platform::MediumStatus::kOk) {
    std::vector<uint8_t> sector(512);
    std::size_t got = 0;
    // Only a full sector ending in the boot signature 55 AA is kept.
    if (medium.Read(0, sector.data(), sector.size(), got) == platform::MediumStatus::kOk && got == 512 &&
        sector[510] == 0x55 && sector[511] == 0xAA) {
      bootFile = m_scratch + "~bootsector-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" +
                 std::to_string(std::random_device{}()) + ".bin";
      // When the sector cannot be saved, the name is cleared and the format goes on without boot
      // code to keep.
      if (platform::WriteFileAtomic(bootFile, sector) != 0) bootFile.clear();
    }
  }
  const bool ok = m_fs->Format(bootFile);
  if (!bootFile.empty()) std::remove(bootFile.c_str());
  return ok;
}

// False only when the person cancels; a failed format is shown and the run continues. For a
// flavour other than Windows 95 nothing is formatted, so the startup disk keeps its files.
bool CRecoveryDiskette::CImpl::PrepareDiskette() {
  if (!Is95()) return true;
  // An unreadable diskette gives no list and so no question; it goes straight to the format.
  const auto names = m_bDiskette ? m_fs->List() : std::nullopt;
  if (names && !names->empty()) {
    const std::string r = Root();
    const std::string text = Replace(
        "The disk in drive \"%1\" is not empty.\nIt is recommended that you use an empty disk for creating a recovery "
        "disk.\nClick \"OK\" button after you insert an empty disk in drive \"%1\" or you want to continue anyway. "
        "Otherwise, click \"Cancel\" to abort this operation.",
        "%1", r);
    if (!AskOkCancel(text)) return false;
  }
  if (!Format()) CheckDiskette();
  return true;
}

// Files the diskette already has are skipped, compared in upper case as List returns them. The
// first failure ends the step, and the caller then leaves out the drivers, the tools and
// Restore.exe.
bool CRecoveryDiskette::CImpl::CopySystemFiles() {
  std::string cRoot;
  if (!platform::SystemToHostPath("C:\\", cRoot)) cRoot = "/";
  const auto present = m_bDiskette ? m_fs->List() : std::nullopt;
  for (const char* name : {"Io.sys", "Command.com", "Msdos.sys"}) {
    if (present && std::find(present->begin(), present->end(), Upper(name)) != present->end()) continue;
    if (!CopyToDiskette(FindIgnoringCase(cRoot, name), name)) return false;
  }
  return true;
}

// The names are collected in upper case because CopyDosTools compares them with its own upper-case
// list.
bool CRecoveryDiskette::CImpl::CopyDrivers(const DriverList& drivers, std::vector<std::string>& copied) {
  for (const auto& d : drivers) {
    const std::string name = GetDriverFileName(d->m_strLine);
    if (!CopyToDiskette(d->m_strLocation, name)) return false;
    copied.push_back(Upper(name));
  }
  return true;
}

// Goes on after a failure, so that one run shows a message for each tool that could not be copied.
bool CRecoveryDiskette::CImpl::CopyDosTools(const std::vector<std::string>& copied) {
  bool ok = true;
  for (const char* name : {"FDISK.EXE", "FORMAT.COM", "HIMEM.SYS", "MSCDEX.EXE", "OAKCDROM.SYS"}) {
    // A driver the person located is not replaced by the Windows copy (nor
    // missed when Windows has none).
    if (std::find(copied.begin(), copied.end(), name) != copied.end()) continue;
    if (!CopyToDiskette(WindowsSourcePath(m_o.windowsDir, name), name)) ok = false;
  }
  return ok;
}

bool CRecoveryDiskette::CImpl::WriteStartupFile(const std::string& name, const std::vector<std::string>& lines) {
  const std::string path = Root() + name;
  const auto freeBytes = m_bDiskette ? m_fs->FreeBytes() : std::nullopt;
  if (!freeBytes) {
    CheckDiskette();
    return false;
  }
  // The check asks for 260 bytes a line and one line to spare: the 11 lines of a new Autoexec.bat
  // need 12 × 260 = 3120 free bytes.
  if (!HasRoomForLines(*freeBytes, lines.size())) {
    Show("The floppy is full.  Can't create file:" + path);
    return false;
  }
  if (!m_fs->WriteFile(name, Joined(lines), m_scratch)) {
    Show("The floppy is full.  Can't create file:" + path);
    return false;
  }
  return true;
}

CRecoveryDiskette::CRecoveryDiskette(platform::CHost& host, RecoveryOptions options)
    : m_pImpl(std::make_unique<CImpl>(host, std::move(options))) {}
// Defined here, where CImpl is complete, because the unique_ptr needs the full type to delete it.
CRecoveryDiskette::~CRecoveryDiskette() = default;

std::string CRecoveryDiskette::DisketteRoot() const { return m_pImpl->Root(); }
bool CRecoveryDiskette::FormatDiskette() { return m_pImpl->Format(); }

bool CRecoveryDiskette::WriteConfigSys(const DriverList& drivers) {
  if (!m_pImpl->Is95()) return true;  // a Windows 98 startup disk keeps its own
  // HIMEM.SYS manages the high memory that "dos=high" below relies on; CopyDosTools puts the file
  // on the diskette.
  std::vector<std::string> lines = {"DEVICE=HIMEM.SYS /testmem:off"};
  // MSCDEX.EXE is a program and not a device driver, so its entry adds no line here, though
  // CopyDrivers still copies the file.
  if (m_pImpl->Is95())
    for (const auto& d : drivers)
      if (d->m_strLine != "MSCDEX.EXE") lines.push_back(Upper(d->m_strLine));
  for (const char* l : {"", "files=10", "buffers=10", "dos=high,umb", "stacks=9,256", "lastdrive=z"}) lines.push_back(l);
  return m_pImpl->WriteStartupFile("Config.sys", lines);
}

// For Windows 95 the file holds only the block below. Otherwise the lines already on the diskette
// are read first and the block is added after them; if they cannot be read, the block stands
// alone.
bool CRecoveryDiskette::WriteAutoexecBat() {
  std::vector<std::string> lines;
  if (!m_pImpl->Is95()) {
    std::string existing;
    if (m_pImpl->m_bDiskette && m_pImpl->m_fs->ReadFile("Autoexec.bat", existing, m_pImpl->m_scratch)) {
      std::string line;
      for (char c : existing) {
        if (c == '\n') {
          // Joined ends each line with CR LF again, so the old CR is dropped here to keep it from
          // doubling.
          if (!line.empty() && line.back() == '\r') line.pop_back();
          lines.push_back(line);
          line.clear();
        } else {
          line += c;
        }
      }
      // Keeps a last line that has no line end.
      if (!line.empty()) lines.push_back(line);
    }
  }
  for (const char* l : {"", "REM ***** Added by QOR Arvesta *****", "MD C:\\QOR", "MD C:\\QOR\\RESTORE",
                        "COPY RESTORE.* C:\\QOR\\RESTORE", "", "PATH=C:\\QOR\\RESTORE;%PATH%", "C:",
                        "CD C:\\QOR\\RESTORE", "REM ***** Type RESTORE at the Command Line to begin *****", ""})
    lines.push_back(l);
  return m_pImpl->WriteStartupFile("Autoexec.bat", lines);
}

// The order matters: drivers leave the diskette before it is formatted, and their copies are
// deleted only after CopyDrivers has read them. A refusal by the person ends the run at once
// without the failure message; other failures are remembered and reported at the end.
bool CRecoveryDiskette::CreateRecoveryDiskette(DriverList& drivers) {
  CImpl& m = *m_pImpl;
  // One step for each driver, four for keeping drivers, preparing, system files and Restore.exe,
  // and five for the DOS tools: three drivers on Windows 95 give 3 + 4 + 5 = 12.
  const uint32_t total = static_cast<uint32_t>(drivers.size()) + 4 + (m.Is95() ? 5 : 0);
  m.m_progress = m.m_host.OpenProgress(kTitle);
  m.m_nStep = 0;
  if (m.m_progress) m.m_progress->SetBar(0, total);
  bool ok = m.KeepDriversOffTheDiskette(drivers);
  // Copies exist only when drivers lay on the diskette, so only then is the person asked to change
  // disks.
  if (!m.m_copies.empty() &&
      !m.AskOkCancel("Please insert an blank disk in drive \"" + m.Root() + "\".")) {
    m.DeleteCopies();
    return false;
  }
  m.Step(total);
  if (!m.PrepareDiskette()) {
    m.DeleteCopies();
    return false;
  }
  m.Step(total);
  if (m.CopySystemFiles()) {
    m.Step(total);
    std::vector<std::string> copied;
    if (!m.CopyDrivers(drivers, copied)) ok = false;
    for (std::size_t i = 0; i < drivers.size(); ++i) m.Step(total);
    if (m.Is95()) {
      if (!m.CopyDosTools(copied)) ok = false;
      for (int i = 0; i < 5; ++i) m.Step(total);
    }
    const std::string restore = FindIgnoringCase(m.m_o.programDirectory, "Restore.exe");
    if (!m.CopyToDiskette(restore, "Restore.exe")) ok = false;
    m.Step(total);
  } else {
    ok = false;
  }
  // Both files are tried whatever failed before; separate variables keep a failure of the first
  // from skipping the second.
  const bool config = WriteConfigSys(drivers);
  const bool autoexec = WriteAutoexecBat();
  m.DeleteCopies();
  if (m.m_progress) m.m_progress->SetBar(total, total);
  if (!ok || !config || !autoexec) {
    m.Show(kRunFailed);
    return false;
  }
  return true;
}

}  // namespace tavo32

namespace tavo32 {

// All four files must be present; a drive that is not found or one missing name gives false.
bool IsWindows98StartupDisk(char driveLetter) {
  platform::DisketteDrive drive;
  if (!platform::GetDisketteDrive(driveLetter, drive)) return false;
  CDisketteFs fs(drive.path);
  for (const char* name : {"Extract.exe", "Fdisk.exe", "Findramd.exe", "Ramdrive.sys"})
    if (!fs.Exists(name)) return false;
  return true;
}

}  // namespace tavo32
