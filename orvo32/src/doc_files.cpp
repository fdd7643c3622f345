// Reading files of a mounted disc.
#include <algorithm>
#include <cstring>
#include <new>

#include "iso_format.h"
#include "orvo32/doc.h"

namespace orvo32 {
namespace {

constexpr uint32_t kReadBufferBytes = 32768;
constexpr uint32_t kRunBlocks = kReadBufferBytes / kBlockSize;

// The disc block that holds block `k` of a file. A file recorded in
// interleaved mode (ECMA-119 6.4.3) lies in units of `unit` blocks, each
// followed by `gap` blocks that belong to something else (for packet-written
// files: the link blocks between packet runs).
uint32_t BlockAddress(const CFileNode& node, uint32_t k) {
  // A unit size of 0 means the file lies in one piece.
  if (node.m_nFileUnitSize == 0) return node.m_nLBA + k;
  const uint32_t unit = node.m_nFileUnitSize;
  // With the file at block 1000, units of 32 and a gap of 7, block 70 is in unit 2 at position 6:
  // 1000 + 2 * 39 + 6 = 1084.
  return node.m_nLBA + (k / unit) * (unit + node.m_nInterleaveGap) + k % unit;
}

// Blocks from block `k` on that lie one after the other on the disc.
uint32_t ContiguousBlocks(const CFileNode& node, uint32_t k) {
  // No limit from the layout; ReadFile still bounds the run by its buffer and by the blocks it
  // needs.
  if (node.m_nFileUnitSize == 0) return UINT32_MAX;
  return node.m_nFileUnitSize - k % node.m_nFileUnitSize;
}

}  // namespace

ErrorCode CORVO32Doc::MountFS(ISectorSource* drive) {
  if (drive == nullptr) return kErrNoRecorder;
  uint32_t start = 0;
  if (ErrorCode rc = drive->GetLastSessionStart(start)) return rc;
  return MountSession(drive, start);
}

ErrorCode CORVO32Doc::MountSession(ISectorSource* drive, uint32_t start) {
  if (drive == nullptr) return kErrNoRecorder;
  try {
    // The buffer is allocated before InitDoc, so running out of memory leaves the document's tree
    // as it was.
    m_ReadBuffer.assign(kReadBufferBytes, 0);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  InitDoc();
  // A failed import may leave part of a tree behind, which is why the document is emptied a second
  // time.
  const ErrorCode rc = ImportSession(drive, start);
  if (rc != kOk) {
    InitDoc();
    m_ReadBuffer.clear();
    return rc;
  }
  // The mounted session's descriptor texts become the document's.
  auto text = [&](std::size_t offset, std::size_t size) {
    // Descriptor texts have a fixed width and are padded at the end: "DATA" followed by 28 spaces
    // becomes "DATA". Spaces inside the text stay.
    std::string t(reinterpret_cast<const char*>(m_ImportedPvd.data() + offset), size);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
  };
  m_szVolumeID = text(iso::kVdVolumeId, 32);
  m_szSystemID = text(iso::kVdSystemId, 32);
  m_szVolumeSetID = text(iso::kVdVolumeSetId, 128);
  m_szPublisherID = text(iso::kVdPublisherId, 128);
  m_szPreparerID = text(iso::kVdPreparerId, 128);
  // Dates keep their full 17 bytes, 16 digits and the offset from Greenwich. That last byte is
  // binary and may be zero, so nothing is trimmed.
  auto date = [&](std::size_t offset) { return std::string(reinterpret_cast<const char*>(m_ImportedPvd.data() + offset), 17); };
  m_szCreationDate = date(iso::kVdCreationDate);
  m_szModificationDate = date(iso::kVdModificationDate);
  m_szExpirationDate = date(iso::kVdExpirationDate);
  m_szEffectiveDate = date(iso::kVdEffectiveDate);
  m_nSessionKind = std::memcmp(m_ImportedPvd.data() + iso::kVdXaSignature, "CD-XA001", 8) == 0 ? 2 : 1;
  // Only the pointer is kept; the source must outlive the mount, as ReadFile goes through it.
  m_pMountedDrive = drive;
  m_bMounted = true;
  return kOk;
}

ErrorCode CORVO32Doc::UnmountFS(ISectorSource*) {
  InitDoc();
  m_ReadBuffer.clear();
  m_ReadBuffer.shrink_to_fit();
  m_pMountedDrive = nullptr;
  m_bMounted = false;
  return kOk;
}

// Null with err at kOk means that the path is missing or names a directory. The read position
// lives in the node, so opening a file twice gives the same node and rewinds it for both users.
CFileNode* CORVO32Doc::OpenFile(const std::string& path, ErrorCode* err) {
  if (err) *err = m_bMounted ? kOk : kErrNotMounted;
  if (!m_bMounted) return nullptr;
  CFileNode* node = m_pRoot->FindNode(path);
  if (node == nullptr || node->IsDirNode()) return nullptr;
  node->m_nReadPosition = 0;
  return node;
}

uint32_t CORVO32Doc::ReadFile(CFileNode* node, void* buffer, uint32_t length, ErrorCode* err) {
  if (err) *err = kOk;
  if (!m_bMounted || node == nullptr) {
    if (err) *err = kErrNotMounted;
    return 0;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  const uint32_t size = node->m_nSize;
  uint32_t copied = 0;
  // One pass reads one contiguous run. At position 3000 with 5000 bytes wanted and 2048-byte
  // blocks, k is 1, offset is 952 and three blocks are needed; the copy skips the first 952 bytes
  // of the buffer. At the end of the file the loop stops with a short count and no error.
  while (copied < length && node->m_nReadPosition < size) {
    const uint32_t pos = node->m_nReadPosition;
    const uint32_t k = pos / kBlockSize;
    const uint32_t offset = pos % kBlockSize;
    const uint32_t wanted = std::min(length - copied, size - pos);
    const uint32_t blocksNeeded = (offset + wanted + kBlockSize - 1) / kBlockSize;
    const uint32_t run = std::min({kRunBlocks, blocksNeeded, ContiguousBlocks(*node, k)});
    if (ErrorCode rc = m_pMountedDrive->ReadBlocks(BlockAddress(*node, k), run, m_ReadBuffer.data())) {
      // Bytes copied by earlier passes still count, and the position stands just behind them.
      if (err) *err = rc;
      break;
    }
    const uint32_t take = std::min(wanted, run * kBlockSize - offset);
    std::memcpy(out + copied, m_ReadBuffer.data() + offset, take);
    copied += take;
    node->m_nReadPosition += take;
  }
  return copied;
}

uint32_t CORVO32Doc::SeekFile(CFileNode* node, int64_t offset, int origin, ErrorCode* err) {
  if (err) *err = kOk;
  if (!m_bMounted || node == nullptr) {
    if (err) *err = kErrNotMounted;
    return node ? node->m_nReadPosition : 0;
  }
  const int64_t size = node->m_nSize;
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = int64_t{node->m_nReadPosition} + offset; break;
    // From the end only zero or negative offsets are valid: size 100 and offset -10 give 90. A
    // positive offset becomes -1 to fail the range check below.
    case 2: target = offset <= 0 ? size + offset : -1; break;
    default: return node->m_nReadPosition;
  }
  // The position just behind the last byte is allowed, and a read there returns 0. A target out of
  // range leaves the position unchanged.
  if (target < 0 || target > size) {
    if (err) *err = kErrSeekRange;
    return node->m_nReadPosition;
  }
  node->m_nReadPosition = static_cast<uint32_t>(target);
  return node->m_nReadPosition;
}

ErrorCode CORVO32Doc::CloseFile(CFileNode* node, ErrorCode* err) {
  const ErrorCode rc = m_bMounted ? kOk : kErrNotMounted;
  // There is nothing to free, since the node belongs to the tree; closing only rewinds it.
  if (node && m_bMounted) node->m_nReadPosition = 0;
  if (err) *err = rc;
  return rc;
}

}  // namespace orvo32
