// The recordable disc of the emulated recorder: a CD-R or CD-RW with its
// sessions and tracks, kept in one file so that a killed process leaves the
// disc as a power cut would (an open session whose written blocks read back).
//
// Addresses are logical block addresses (LBA); MSF = LBA + 150 frames. Every
// block holds 2048 bytes of user data.
//
// Layout of a disc file (all integers little-endian):
//   0       header (4096 bytes): magic, version, media kind, capacity, CRC-32
//   4096    two state slots of kStateSlotSize bytes; the valid slot with the
//           higher sequence number is current (the other is rewritten next)
//   ...     block map: one byte per block (blank, data, link/run-out)
//   ...     block data, 2048 bytes per block (a sparse file)
// Block data is written before its map bytes, and the map before any state
// slot that depends on it, so each step leaves a consistent disc.
#pragma once

#include <cstdint>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vrec {

enum class MediaKind : uint8_t { kCdR = 0, kCdRw = 1 };

inline constexpr int32_t kBlocks74Min = 333000;
inline constexpr int32_t kBlocks80Min = 360000;
inline constexpr uint32_t kUserBlock = 2048;
inline constexpr int32_t kLinkBlocks = 7;       // run-out 2, link 1, run-in 4 between packets
inline constexpr int32_t kRunOutBlocks = 2;     // after a closed track
inline constexpr int32_t kPregapBlocks = 150;   // before a track that follows another
inline constexpr int32_t kLeadInBlocks = 4500;  // lead-in of a session after the first
inline constexpr int32_t kFirstLeadOut = 6750;  // lead-out of the first session
inline constexpr int32_t kLaterLeadOut = 2250;  // lead-out of later sessions
inline constexpr int32_t kMaxTracks = 99;

// One byte per block in the block map.
enum BlockState : uint8_t { kBlank = 0, kData = 1, kLink = 2 };

enum class DiscStatus : uint8_t { kEmpty = 0, kIncomplete = 1, kComplete = 2 };

struct Track {
  uint8_t number = 0;
  uint8_t session = 0;
  int32_t start = 0;        // track start address
  int32_t size = 0;         // blocks; for the open incomplete track: written extent
  bool reserved = false;    // made by RESERVE TRACK (fixed size)
  bool closed = false;      // complete: nothing more can be written into it
  bool packet = false;      // written in packets (write type 0)
  bool fixedPacket = false;
  uint32_t packetSize = 0;
  uint8_t trackMode = 4;    // control nibble: 4 data, 5 data recorded incrementally
  uint8_t dataMode = 1;     // 1 mode 1, 2 mode 2
};

struct Session {
  uint8_t number = 0;
  uint8_t firstTrack = 0;
  uint8_t lastTrack = 0;
  uint8_t format = 0;         // disc type: 00h CD-ROM, 10h CD-I, 20h CD-ROM XA
  int32_t leadOutStart = 0;   // valid when closed
  bool closed = false;
};

// The structural state of a disc: what the PMA/TOC of a real disc holds.
struct DiscState {
  std::vector<Session> sessions;  // the last one may be open
  std::vector<Track> tracks;      // tracks written or reserved, in order
  bool finalized = false;         // closed with no next session allowed
  int32_t nextSessionStart = 0;   // start of the program area of the open session
};

// Sets aside space in the disc file for `length` bytes of block data at
// `offset` just before they are written, so that the host's file system takes
// them as one extent instead of page by page as the write copies them in.
// The file's contents and size stay those the write gives. Supplied by the
// host (the library knows only the C and C++ libraries); may do nothing.
using SpaceReserver = std::function<void(std::FILE* file, uint64_t offset, uint64_t length)>;

// A loaded disc file. Not thread-safe: the recorder serialises access.
class CDisc {
 public:
  ~CDisc();
  CDisc(const CDisc&) = delete;
  CDisc& operator=(const CDisc&) = delete;

  // Creates a blank disc file. Fails (false, message in error) when the file
  // exists or the size is impossible (below 300 blocks or above 405,000).
  static std::unique_ptr<CDisc> Create(const std::string& path, MediaKind kind, int32_t capacity,
                                       std::string& error);
  // Opens an existing disc file; a damaged file is refused with a message.
  static std::unique_ptr<CDisc> Open(const std::string& path, std::string& error);
  // Makes a closed one-session disc holding the given flat image.
  static std::unique_ptr<CDisc> Import(const std::string& path, const std::string& image,
                                       std::string& error);

  const std::string& Path() const { return m_path; }
  MediaKind Kind() const { return m_kind; }
  int32_t Capacity() const { return m_capacity; }
  bool ReadOnly() const { return m_readOnly; }
  const DiscState& State() const { return m_state; }
  DiscStatus Status() const;
  bool Erasable() const { return m_kind == MediaKind::kCdRw; }

  BlockState BlockAt(int32_t lba) const;
  // The last block that holds data, or -1 on a blank disc.
  int32_t LastDataBlock() const;
  // The highest block number below `end` that is not blank, or start - 1.
  int32_t LastUsedBlock(int32_t start, int32_t end) const;

  bool ReadBlocks(int32_t lba, uint32_t count, uint8_t* out);
  // Stores whole user blocks and marks them data; false on a host I/O error.
  bool WriteBlocks(int32_t lba, uint32_t count, const uint8_t* data);
  bool MarkBlocks(int32_t lba, int32_t count, BlockState state);
  // Replaces the structural state (atomic: the other slot is written).
  bool SaveState(const DiscState& state);
  // Writes buffered block data, then the block map, to the file. Blocks are
  // buffered up to 1 MB; everything is flushed at SYNCHRONIZE CACHE, at every
  // state change and when the disc is closed, so a killed process loses at
  // most the writes since then, never the consistency of the disc.
  bool Flush();
  // Block data written from now on has its space set aside first.
  void ReserveSpaceWith(SpaceReserver reserve) { m_reserve = std::move(reserve); }
  // Forgets every block and session (BLANK).
  bool Erase();
  // Writes blocks 0 .. last used block to a flat image, blank and link
  // blocks as zeros.
  bool Export(const std::string& image, std::string& error);

 private:
  CDisc() = default;
  bool WriteAt(uint64_t offset, const void* data, size_t len);
  // Positions the stream for a transfer at `offset`; false when it cannot.
  bool SeekFor(uint64_t offset, bool write);
  // Writes block data from `lba` on (with its space set aside).
  bool WriteData(int32_t lba, const void* data, size_t len);
  bool ReadAt(uint64_t offset, void* data, size_t len);
  uint64_t MapOffset() const;
  uint64_t DataOffset() const;

  std::string m_path;
  std::FILE* m_file = nullptr;
  MediaKind m_kind = MediaKind::kCdR;
  int32_t m_capacity = 0;
  bool m_readOnly = false;
  uint64_t m_sequence = 0;
  DiscState m_state;
  std::vector<uint8_t> m_map;
  int32_t m_lastUsed = -1;  // highest block that is not blank, -1 on a blank disc
  std::vector<uint8_t> m_pending;  // block data of blocks m_pendingStart.. not yet in the file
  int32_t m_pendingStart = 0;
  int32_t m_mapDirtyFrom = INT32_MAX;
  int32_t m_mapDirtyTo = 0;
  bool m_ioError = false;
  SpaceReserver m_reserve;
  // Where the stream stands after the last transfer through ReadAt/WriteAt,
  // and which kind it was; unknown after anything else touched the stream.
  static constexpr uint64_t kUnknownPosition = UINT64_MAX;
  uint64_t m_position = kUnknownPosition;
  bool m_positionForWrite = false;
};

// The track that contains `lba`, or null.
const Track* TrackAt(const DiscState& s, int32_t lba);

}  // namespace vrec
