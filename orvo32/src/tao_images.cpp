// Temporary image files of the file list for later track writing: the base
// image "~~000000.TMP" and one "~%07d.TMP" per image group above 0. Each
// image file starts with the session's system area, volume descriptors and
// path tables (ECMA-119 6.2, 8, 9.4); a node of a group above 0 adds its
// directory extents or its file's blocks. A failure deletes every image.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

#include "orvo32/doc.h"
#include "session_blocks.h"
#include "platform/drive_map.h"

namespace orvo32 {
namespace {

std::string ImageName(const std::string& dir, uint32_t group) {
  char name[32];
  std::snprintf(name, sizeof name, "~%07u.TMP", group);
  return dir + name;
}

std::string HostSourcePath(const std::string& source) {
  std::string host = source;
  if (source.size() >= 2 && source[1] == ':' && !platform::SystemToHostPath(source, host)) return {};
  return host;
}

// Writes one image file: its header, then the extents and file blocks of the
// nodes in its group.
class CImageWriter {
 public:
  CImageWriter(const std::vector<uint8_t>& fileSystem, std::size_t headerBytes, uint32_t sessionStart, uint8_t* work,
               uint32_t workLength)
      : m_fs(fileSystem), m_nHeader(headerBytes), m_nStart(sessionStart), m_work(work), m_nWork(workLength) {}

  ErrorCode Open(const std::string& path) {
    m_out.close();
    m_out.clear();
    m_out.open(path, std::ios::binary | std::ios::trunc);
    if (!m_out) return kErrFileIo;
    return Put(m_fs.data(), m_nHeader);
  }
  bool IsOpen() const { return m_out.is_open(); }
  void Close() { m_out.close(); }

  // A directory's extents as the layout placed them in the file system,
  // through a scratch buffer of the larger extent.
  ErrorCode PutDirectory(const CFileNode& dir, bool joliet) {
    std::vector<uint8_t> scratch;
    try {
      scratch.resize(std::size_t{std::max(dir.m_nSectors, dir.m_nJolietSectors)} * kBlockSize);
    } catch (const std::bad_alloc&) {
      return kErrNoMemory;
    }
    if (ErrorCode rc = PutExtent(scratch, dir.m_nLBA, dir.m_nSectors)) return rc;
    return joliet ? PutExtent(scratch, dir.m_nJolietLBA, dir.m_nJolietSectors) : kOk;
  }

  // The file's blocks, each read padded to whole blocks. A source shorter
  // than its node gives 12 after the missing blocks are written as the
  // buffer stands.
  ErrorCode PutFile(const CFileNode& file) {
    const uint32_t workBlocks = m_nWork / kBlockSize;
    if (workBlocks == 0 || m_work == nullptr) return kErrInvalidParameter;
    std::ifstream in(HostSourcePath(file.m_szSourcePath), std::ios::binary);
    if (!in) return kErrFileIo;
    ErrorCode rc = kOk;
    uint32_t done = 0;
    while (done < file.m_nSectors) {
      const uint32_t want = std::min(workBlocks, file.m_nSectors - done) * kBlockSize;
      in.read(reinterpret_cast<char*>(m_work), want);
      const auto got = static_cast<uint32_t>(in.gcount());
      if (got == 0) {
        rc = kErrFileIo;
        const uint32_t blocks = std::min(workBlocks, file.m_nSectors - done);
        if (ErrorCode w = Put(m_work, std::size_t{blocks} * kBlockSize)) return w;
        break;
      }
      const uint32_t blocks = BlocksOf(got);
      std::memset(m_work + got, 0, blocks * kBlockSize - got);
      if (ErrorCode w = Put(m_work, std::size_t{blocks} * kBlockSize)) return w;
      done += blocks;
    }
    return rc;
  }

 private:
  ErrorCode PutExtent(std::vector<uint8_t>& scratch, uint32_t lba, uint32_t sectors) {
    const std::size_t bytes = std::size_t{sectors} * kBlockSize;
    const std::size_t from = std::min(std::size_t{lba - m_nStart} * kBlockSize, m_fs.size());
    const std::size_t n = std::min(bytes, m_fs.size() - from);
    std::fill(scratch.begin(), scratch.end(), 0);
    if (n > 0) std::memcpy(scratch.data(), m_fs.data() + from, n);
    return Put(scratch.data(), bytes);
  }
  ErrorCode Put(const uint8_t* data, std::size_t size) {
    m_out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return m_out ? kOk : kErrFileIo;
  }

  const std::vector<uint8_t>& m_fs;
  std::size_t m_nHeader;
  uint32_t m_nStart;
  uint8_t* m_work;
  uint32_t m_nWork;
  std::ofstream m_out;
};

}  // namespace

ErrorCode CORVO32Doc::PrepareDataTrackSmallFiles(ICancelDialog* dialog, int item, const std::string& tempDir,
                                                 uint8_t* work, uint32_t workLength) {
  m_ImageFiles.clear();
  m_szBaseImage.clear();
  std::string dir = tempDir;
  if (dir.empty() || dir.back() != '/') dir += '/';

  // The whole file system, so that the headers and directory extents are
  // the ones the session's close will write.
  CMemoryImageSink fileSystem;
  FileSystemLayout layout;
  if (ErrorCode rc = WriteFileSystemImage(fileSystem, &layout)) return rc;
  const uint32_t tablesEnd = m_nFileSystemType == 2 ? layout.jolietPathTableM + layout.jolietPathTableBlocks
                                                    : layout.pathTableM + layout.pathTableBlocks;
  const std::size_t header = std::size_t{tablesEnd - m_nSessionStart} * kBlockSize;
  CImageWriter writer(fileSystem.m_bytes, std::min(header, fileSystem.m_bytes.size()), m_nSessionStart, work,
                      workLength);

  ErrorCode rc = kOk;
  uint32_t group = 0;
  for (CFileNode* node : m_FileList) {
    if (dialog != nullptr) {
      dialog->Pump();
      if (dialog->IsCancel()) {
        rc = kErrCancelled;
        break;
      }
      dialog->SetItemText(item, node->m_szSourcePath);
    }
    if (node->m_nImageGroup > group) {
      group = node->m_nImageGroup;
      const std::string name = ImageName(dir, group);
      m_ImageFiles.push_back(name);
      if ((rc = writer.Open(name))) break;
    }
    if (!writer.IsOpen()) {
      m_szBaseImage = dir + "~~000000.TMP";
      m_ImageFiles.push_back(m_szBaseImage);
      if ((rc = writer.Open(m_szBaseImage))) break;
    }
    if (node->m_nImageGroup == 0) continue;
    node->m_szImageFile = m_ImageFiles.back();
    rc = node->IsDirNode() ? writer.PutDirectory(*node, m_nFileSystemType == 2) : writer.PutFile(*node);
    if (rc != kOk) break;
  }
  writer.Close();
  if (rc != kOk) {
    for (const std::string& name : m_ImageFiles) std::remove(name.c_str());
    m_ImageFiles.clear();
    m_szBaseImage.clear();
  }
  return rc;
}

}  // namespace orvo32
