// The disc-file provider: files of the last session of the disc in a CD
// drive, read through the disc reader.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "orvo32/disc_files.h"
#include "orvo32/doc.h"
#include "orvo32/drive_source.h"
#include "pelk32/drive.h"
#include "pelk32/drive_list.h"
#include "disc_identity.h"
#include "iso_format.h"
#include "platform/files.h"

namespace orvo32 {
namespace {

constexpr uint32_t kMaxRead = 1u << 20;         // bytes per ReadFile call
constexpr uint32_t kMaxRootBlocks = 16;          // root directory blocks compared for a remount

}  // namespace

// The drives of one list build. A CDrive serves one command at a time, and a
// mounted document's read buffer is shared: everything that reaches a drive
// or a mount holds `io`.
struct CDiscFileProvider::Drives {
  pelk32::CDriveList list;
  std::mutex io;
};

// One mounted disc. Files opened from it keep it (and its drive) alive.
struct CDiscFileProvider::Mount {
  std::shared_ptr<Drives> drives;
  pelk32::CDrive* drive = nullptr;
  std::unique_ptr<CDriveSectorSource> source;
  CORVO32Doc doc;
  tesk32::MMC_DISC_TOC_INFO toc{};
  std::vector<uint8_t> identity;  // the last session's volume descriptor and root directory
};

namespace {

class CDiscFile : public platform::IReadableFile {
 public:
  CDiscFile(std::shared_ptr<CDiscFileProvider::Mount> mount, CFileNode* node)
      : m_pMount(std::move(mount)), m_pNode(node) {}

  uint32_t Read(void* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    std::lock_guard lock(m_pMount->drives->io);
    auto* p = static_cast<uint8_t*>(buffer);
    while (got < size && m_nPos < Size()) {
      ErrorCode err = kOk;
      m_pMount->doc.SeekFile(m_pNode, static_cast<int64_t>(m_nPos), 0, &err);
      if (err != kOk) return err;
      const uint32_t want = static_cast<uint32_t>(std::min<std::size_t>(size - got, kMaxRead));
      const uint32_t n = m_pMount->doc.ReadFile(m_pNode, p + got, want, &err);
      got += n;
      m_nPos += n;
      if (err != kOk) return err;
      if (n == 0) break;
    }
    return kOk;
  }
  uint32_t Seek(uint64_t offset) override {
    if (offset > Size()) return platform::kErrSeekOutOfRange;
    m_nPos = offset;
    return kOk;
  }
  uint64_t Size() const override { return m_pNode->m_nSize; }
  uint64_t Position() const override { return m_nPos; }

 private:
  std::shared_ptr<CDiscFileProvider::Mount> m_pMount;
  CFileNode* m_pNode;
  uint64_t m_nPos = 0;
};

}  // namespace

CDiscFileProvider::CDiscFileProvider() = default;
CDiscFileProvider::~CDiscFileProvider() = default;

ErrorCode CDiscFileProvider::MountFor(char letter, std::shared_ptr<Mount>& out) {
  if (!m_pDrives || pelk32::FindDriveByLetter(m_pDrives->list, letter) == nullptr) {
    // Drives that open files still use keep the old list alive.
    auto drives = std::make_shared<Drives>();
    if (ErrorCode rc = pelk32::BuildCDReaderList(drives->list, true)) return rc;
    m_pDrives = std::move(drives);
    m_mounts.clear();
  }
  pelk32::CDrive* drive = pelk32::FindDriveByLetter(m_pDrives->list, letter);
  if (drive == nullptr) return kErrNoRecorder;
  std::lock_guard io(m_pDrives->io);

  tesk32::MMC_DISC_TOC_INFO toc{};
  if (ErrorCode rc = drive->GetDiscTocInfo(&toc)) return rc;
  auto source = std::make_unique<CDriveSectorSource>(*drive);
  uint32_t start = 0;
  if (ErrorCode rc = source->GetLastSessionStart(start)) return rc;
  // What tells this disc from another: its last session's primary volume
  // descriptor and the start of its root directory, where a set's backup file
  // is listed with its place and size. The disc tables alone are not enough:
  // the discs of one backup set are filled alike and give the same tables.
  std::vector<uint8_t> identity(kBlockSize);
  if (ErrorCode rc = source->ReadBlocks(start + 16, 1, identity.data())) return rc;
  const uint8_t unitSize = PacketLimitOf(identity.data());
  const uint32_t rootLba = platform::GetLe32(&identity[iso::kVdRootRecord + iso::kDrExtent]);
  const uint32_t rootBytes = platform::GetLe32(&identity[iso::kVdRootRecord + iso::kDrDataLength]);
  const uint32_t rootBlocks =
      std::min<uint32_t>(kMaxRootBlocks, uint32_t((uint64_t(rootBytes) + kBlockSize - 1) / kBlockSize));
  identity.resize(kBlockSize * (1 + std::size_t(rootBlocks)));
  if (rootBlocks > 0) {
    if (ErrorCode rc = source->ReadBlocks(rootLba, rootBlocks, identity.data() + kBlockSize)) return rc;
  }
  auto it = m_mounts.find(letter);
  if (it != m_mounts.end() && std::memcmp(&it->second->toc, &toc, sizeof toc) == 0 &&
      it->second->identity == identity) {
    out = it->second;
    return kOk;
  }
  auto mount = std::make_shared<Mount>();
  mount->drives = m_pDrives;
  mount->drive = drive;
  mount->toc = toc;
  mount->source = std::move(source);
  // The reader accepts sessions of its own packet limit: take the disc's.
  mount->doc.m_nPacketLimit = unitSize;
  mount->identity = std::move(identity);
  if (ErrorCode rc = mount->doc.MountFS(mount->source.get())) return rc;
  m_mounts[letter] = mount;
  out = std::move(mount);
  return kOk;
}

uint32_t CDiscFileProvider::OpenDiscFile(char letter, const std::string& pathOnDisc,
                                         std::unique_ptr<platform::IReadableFile>& out) {
  try {
    std::lock_guard lock(m_mutex);
    std::shared_ptr<Mount> mount;
    if (ErrorCode rc = MountFor(letter, mount)) return rc;
    std::lock_guard io(mount->drives->io);
    ErrorCode err = kOk;
    CFileNode* node = mount->doc.OpenFile(pathOnDisc, &err);
    if (err != kOk) return err;
    if (node == nullptr) return platform::kErrFileNotFound;
    out = std::make_unique<CDiscFile>(mount, node);
    return kOk;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

void RegisterDiscFiles() {
  static std::once_flag once;
  std::call_once(once, [] { platform::RegisterDiscFileProvider(std::make_shared<CDiscFileProvider>()); });
}

}  // namespace orvo32
