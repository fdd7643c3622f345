// The recorder's internal state, shared by the command groups
// (recorder_*.cpp). Everything here runs under CRecorder::Impl::mu.
#pragma once

#include "vrec/recorder.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace vrec {

// Big-endian field helpers for CDBs and parameter data (MMC, SPC).
inline uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t Be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
inline uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
// Absolute time of an LBA as M:S:F into p[0..2] (MSF = LBA + 150 frames;
// negative addresses of a lead-in count back from 100:00:00).
inline void PutMsf(uint8_t* p, int32_t lba) {
  int64_t f = int64_t(lba) + 150;
  if (f < 0) f += 450000;
  p[0] = uint8_t(f / 4500);
  p[1] = uint8_t(f / 75 % 60);
  p[2] = uint8_t(f % 75);
}

// Sense codes a recorder gives (SPC-3 annex, MMC).
namespace sense {
inline constexpr Sense kInvalidOpcode{5, 0x20, 0x00};
inline constexpr Sense kInvalidField{5, 0x24, 0x00};
inline constexpr Sense kParamLength{5, 0x1A, 0x00};
inline constexpr Sense kInvalidParam{5, 0x26, 0x00};
inline constexpr Sense kSavingNotSupported{5, 0x39, 0x00};
inline constexpr Sense kLbaOutOfRange{5, 0x21, 0x00};
inline constexpr Sense kInvalidWriteAddress{5, 0x21, 0x02};
inline constexpr Sense kSequenceError{5, 0x2C, 0x00};
inline constexpr Sense kIncompatibleFormat{5, 0x30, 0x05};
inline constexpr Sense kIllegalMode{5, 0x64, 0x00};
inline constexpr Sense kRemovalPrevented{5, 0x53, 0x02};
inline constexpr Sense kNoMediumTrayClosed{2, 0x3A, 0x01};
inline constexpr Sense kNoMediumTrayOpen{2, 0x3A, 0x02};
inline constexpr Sense kBecomingReady{2, 0x04, 0x01};
inline constexpr Sense kOperationInProgress{2, 0x04, 0x07};
inline constexpr Sense kMediumChanged{6, 0x28, 0x00};
inline constexpr Sense kPowerOnReset{6, 0x29, 0x00};
inline constexpr Sense kWriteProtected{7, 0x27, 0x00};
inline constexpr Sense kBlankCheck{8, 0x00, 0x00};
inline constexpr Sense kUnrecoveredRead{3, 0x11, 0x00};
inline constexpr Sense kWriteError{3, 0x0C, 0x00};
inline constexpr Sense kLinkBlockRead{3, 0x11, 0x05};
}  // namespace sense

struct CueTrack {
  uint8_t number = 0;
  int32_t start = 0;
  uint8_t control = 4;
  uint8_t dataForm = 0x10;
};

struct CRecorder::Impl {
  explicit Impl(RecorderOptions& o) : options(o) {}

  std::mutex mu;
  RecorderOptions& options;
  std::unique_ptr<CDisc> disc;
  TrayState tray;
  bool dead = false;
  bool attention = false;
  Sense attentionSense{};
  bool prevent = false;
  Sense lastSense{};
  uint8_t progressSense[3] = {};  // sense-key-specific bytes of a blank in progress

  // Mode pages as a real unit keeps them (MMC mode pages 01h, 05h, 08h).
  std::array<uint8_t, 56> page05{};
  std::array<uint8_t, 12> page01{};
  std::array<uint8_t, 12> page08{};
  uint32_t blockLength = kUserBlock;  // block descriptor
  uint32_t readSpeed = 0;   // kB/s
  uint32_t writeSpeed = 0;

  // BLANK with IMMED in progress.
  bool blanking = false;
  uint32_t blankStart = 0;
  uint32_t blankDuration = 0;

  // Session-at-once after SEND CUE SHEET.
  bool cueLoaded = false;
  std::vector<CueTrack> cue;
  int32_t cueLeadOut = 0;
  int32_t saoFirst = 0;  // first address the session's data may start at (pregap)
  int32_t saoPos = 0;
  bool saoStarted = false;
  bool saoLeadInDone = false;

  // Writes since the last SYNCHRONIZE CACHE, and the track they went to.
  bool runOpen = false;
  uint8_t runTrack = 0;
  std::array<int32_t, kMaxTracks + 2> nwa{};  // cache; -1 = recompute

  Faults faults;
  uint32_t writes = 0;

  // Command plumbing.
  Command* cmd = nullptr;
  void Fail(const Sense& s);
  void Reply(const uint8_t* bytes, uint32_t n, uint32_t alloc);
  bool NeedMedium();  // false (sense set) when no disc is ready
  uint8_t WriteType() const { return page05[2] & 0x0F; }
  bool TestWrite() const { return page05[2] & 0x10; }
  uint32_t WriteBlockSize() const;

  // Disc helpers.
  void LoadTrayDisc();
  void ForgetNwa() { nwa.fill(-1); }
  int32_t NextWritable(const Track& t);
  Track* WritableTrack(int32_t lba);
  Track* InvisibleTrack();
  bool Save(const DiscState& s);
  void CloseOpenTrack(DiscState& s, Track& t);
  void AppendInvisible(DiscState& s, int32_t start);
  bool BlankInProgress();

  // Command groups.
  void Inquiry();
  void TestUnitReady();
  void RequestSense();
  void ReadDiscInformation();
  void ReadTrackInformation();
  void ReadToc();
  void ReadCapacity();
  void Read(int32_t lba, uint32_t count);
  void ReadCd();
  void ReadHeader();
  void ReadSubChannel();
  void GetConfiguration();
  void ReadBufferCapacity();
  void Seek();
  void ModeSense(bool ten);
  void ModeSelect(bool ten);
  void SetCdSpeed();
  void StartStopUnit();
  void PreventAllow();
  void Write(int32_t lba, uint32_t count);
  void SynchronizeCache();
  void CloseTrackSession();
  void ReserveTrack();
  void Blank();
  void SendCueSheet();
  void VendorWrite();
  void FinishSessionAtOnce();
  void CloseSession();
  void OpenNextOrFinalize(DiscState& s);
  bool CountWrite();  // false when an armed fault took the command
  const uint8_t* UserData(uint32_t count, uint32_t bytes, std::vector<uint8_t>& scratch);
  void SaoWrite(int32_t lba, uint32_t count);
  void EndPacketRun();
  void RefreshTray();
  std::filesystem::path trayFile;  // the changer's tray file, made once
  int64_t trayStamp = 0;           // its write time when last read (0: none)
  std::unique_ptr<ITrayWatch> trayWatch;  // null: the write time is read every time
};

// The 2352-byte raw sector of a mode 1 or mode 2 form 1 block (sync,
// header, sub-header, user data, EDC; ECC left zero).
void BuildRawSector(int32_t lba, uint8_t mode, const uint8_t* user, uint8_t* raw);

}  // namespace vrec
