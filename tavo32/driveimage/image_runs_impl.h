// The parts the drive image runs share: the volume lock held for a run,
// the progress window, the outcome texts, and the disc sink of a backup
// onto discs (image_disc_sink.cpp).
#pragma once

#include "orvo32/doc.h"
#include "pelk32/drive.h"
#include "platform/host.h"
#include "tavo32/drive_image_writer.h"
#include "tavo32/image_runs.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavo32 {

inline constexpr const char* kImageBackupTitle = "Deviv Evidu Backup";
inline constexpr const char* kImageRestoreTitle = "Deviv Evidu Restore";
inline constexpr int kImageStatusLine = 1;
inline constexpr int kImagePercentLine = 2;

// The volume held exclusively from construction on; released on every way
// out (the destructor unlocks a volume whose lock flag says locked).
class CVolumeLock {
 public:
  explicit CVolumeLock(uint32_t drive) : m_nDrive(drive) {}
  ~CVolumeLock();
  CVolumeLock(const CVolumeLock&) = delete;
  CVolumeLock& operator=(const CVolumeLock&) = delete;
  // 0 or 27.
  uint32_t Lock();
  // 0, or 28 when the volume does not unlock.
  uint32_t Unlock();

 private:
  uint32_t m_nDrive;
};

// The status line, the bar and its percentage, and the cancel flag.
class CImageProgress {
 public:
  CImageProgress(platform::CHost& host, const char* title) : m_pWindow(host.OpenProgress(title)) {}
  void Status(const std::string& text);
  // 0, or 201 when the person asked to cancel.
  uint32_t Update(uint64_t done, uint64_t total);
  // Bytes of one unit of Update's counts (a cluster for the backup).
  void SetUnitBytes(uint64_t bytes) { m_nUnitBytes = bytes; }

 private:
  std::unique_ptr<platform::CProgressWindow> m_pWindow;
  int m_nPercent = -1;
  uint64_t m_nUnitBytes = 1;
};

// The message of a code (the system's error table), or its number.
std::string ImageErrorText(uint32_t code);
// The drive of the running system: the letter of the Windows directory
// setting, or the volume that holds "/".
bool IsSystemDrive(uint32_t drive);
// "X:" for a drive number.
std::string DriveText(uint32_t drive);

// The recorder settings of a disc target: the data format and packet size
// its family asks for, and the session every disc of the image is opened
// with.
struct DiscTargetSettings {
  bool linkMode = false;
  uint32_t packetSize = 240;
  orvo32::SessionOptions session;
};

// The image on discs: Data Format 1 (the whole image one file of the
// disc's packet-written file system) or link mode (the stored data as the
// disc's raw data area, the records a file after it), disc after disc.
class CDiscImageSink final : public IImageSink {
 public:
  CDiscImageSink(pelk32::CDrive& drive, platform::CHost& host, const DiscTargetSettings& settings,
                 std::string name);
  // Opens the first disc's session and its data: 0 or a code.
  uint32_t OpenFirstDisc();
  // Closes the image file and the session of the last disc.
  uint32_t CloseLastDisc(CImageProgress& progress);
  uint16_t Discs() const { return m_nDisc; }
  const std::string& Name() const { return m_strName; }

  uint32_t WriteFile(const uint8_t* data, std::size_t size) override;
  uint32_t WriteData(const uint8_t* data, std::size_t size) override;
  bool LinkMode() const override { return m_settings.linkMode; }
  bool OnDisc() const override { return true; }
  uint64_t DataRoom(uint64_t reserve) override;
  uint32_t CloseDataArea(DataAreaRecord& area, std::vector<uint32_t>& links) override;
  uint32_t NextDisc(uint16_t next) override;

 private:
  uint32_t Capacity();
  uint32_t OpenData(bool firstDisc);
  uint32_t AppendLinks(const tesk32::LINK_BLOCK_INFO* links);

  pelk32::CDrive& m_drive;
  platform::CHost& m_host;
  DiscTargetSettings m_settings;
  std::string m_strName;
  orvo32::CORVO32Doc m_iso;
  uint32_t m_nCapacity = 0;
  uint64_t m_nWritten = 0;      // stored bytes on this disc
  uint32_t m_nAreaStart = 0;
  std::vector<uint32_t> m_links;
  bool m_bFileOpen = false;
  bool m_bSessionOpen = false;
  uint16_t m_nDisc = 1;
};

}  // namespace tavo32
