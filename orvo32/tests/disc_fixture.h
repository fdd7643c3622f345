// Test discs: a document filled the way the session writer fills it (file
// data placed in the data track as packet runs or contiguously), its file
// system written at the session start, and helpers to run outside tools.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "orvo32/doc.h"
#include "test_support/tool_run.h"

namespace orvo32::test {

inline constexpr uint8_t kLinkFill = 0xEE;  // what link blocks hold in the test discs

struct DiscOptions {
  int fileSystemType = 2;
  int sessionKind = 2;
  int writeMethod = 2;
  int packetLimit = 240;
  uint32_t sessionStart = 0;
  uint32_t reservedBlocks = 600;
};

class CDiscBuilder {
 public:
  explicit CDiscBuilder(const DiscOptions& o = {}) : m_opt(o) {
    m_doc.m_nFileSystemType = static_cast<uint8_t>(o.fileSystemType);
    m_doc.m_nSessionKind = static_cast<uint8_t>(o.sessionKind);
    m_doc.m_nWriteMethod = static_cast<uint8_t>(o.writeMethod);
    m_doc.m_nPacketLimit = static_cast<uint8_t>(o.packetLimit);
    m_doc.m_nSessionStart = o.sessionStart;
    m_doc.m_nFileSystemType = static_cast<uint8_t>(o.fileSystemType);
    m_doc.m_nDuplicatePolicy = kDupKeepExisting;
    m_nAddress = o.sessionStart + o.reservedBlocks;
    m_doc.m_nWriteAddress = m_nAddress;
  }

  // Starts from an earlier disc (the image below the session start is kept).
  void SetEarlierDisc(std::vector<uint8_t> disc) { m_disc = std::move(disc); }

  CORVO32Doc& Doc() { return m_doc; }

  static FILE_FIND_DATA Find(const std::string& name, bool dir, uint64_t size = 0) {
    FILE_FIND_DATA fd;
    fd.cFileName = name;
    fd.dwFileAttributes = dir ? kAttrDirectory : kAttrArchive;
    fd.ftCreationTime = fd.ftLastAccessTime = fd.ftLastWriteTime = 132'500'000'000'000'000ULL;  // 2020-11-16
    fd.nFileSizeLow = static_cast<uint32_t>(size);
    fd.nFileSizeHigh = static_cast<uint32_t>(size >> 32);
    return fd;
  }

  // The directory at `path` ("a\b"), made when missing.
  CFileNode* Dir(const std::string& path) {
    CFileNode* node = m_doc.GetRootNodePtr();
    std::size_t start = 0;
    while (start < path.size()) {
      std::size_t slash = path.find('\\', start);
      if (slash == std::string::npos) slash = path.size();
      const std::string part = path.substr(start, slash - start);
      CFileNode* child = node->FindChildNode(part);
      if (child == nullptr) {
        ERR_USER_CODE err;
        child = m_doc.AddFileNode(Find(part, true), "", node, nullptr, 2, &err);
        if (child == nullptr) return nullptr;
      }
      node = child;
      start = slash + 1;
    }
    return node;
  }

  // Adds a file with `content`, its data written at the current write
  // address the way the session writer lays it out.
  CFileNode* File(const std::string& path, const std::string& content, ERR_USER_CODE* errOut = nullptr) {
    const std::size_t slash = path.rfind('\\');
    CFileNode* parent = slash == std::string::npos ? m_doc.GetRootNodePtr() : Dir(path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    ERR_USER_CODE err;
    m_doc.m_nWriteAddress = m_nAddress;
    CFileNode* node = m_doc.AddFileNode(Find(name, false, content.size()), "", parent, nullptr, 2, &err);
    if (errOut) *errOut = err;
    if (node == nullptr) return nullptr;
    node->m_nLBA = node->m_nJolietLBA = m_nAddress;
    PlaceData(m_nAddress, content);
    m_doc.m_nWriteAddress = m_nAddress;
    return node;
  }

  // Writes the file system and returns the whole disc.
  std::vector<uint8_t> Finish(FileSystemLayout* layout = nullptr) {
    m_doc.m_nDataOffset = m_nAddress - m_opt.sessionStart;
    CMemoryImageSink sink;
    const ErrorCode rc = m_doc.WriteFileSystemImage(sink, layout);
    EXPECT_EQ(rc, kOk);
    EXPECT_LE(sink.m_bytes.size(), std::size_t{m_opt.reservedBlocks} * 2048);
    Grow(m_nAddress);
    std::copy(sink.m_bytes.begin(), sink.m_bytes.end(), m_disc.begin() + std::size_t{m_opt.sessionStart} * 2048);
    return m_disc;
  }

 private:
  void Grow(uint32_t blocks) {
    if (m_disc.size() < std::size_t{blocks} * 2048) m_disc.resize(std::size_t{blocks} * 2048, 0);
  }

  void PlaceData(uint32_t lba, const std::string& content) {
    const uint32_t blocks = static_cast<uint32_t>((content.size() + 2047) / 2048);
    const bool packets = m_opt.writeMethod == 2;
    uint32_t at = lba;
    for (uint32_t b = 0; b < blocks; ++b) {
      if (packets && b > 0 && b % m_opt.packetLimit == 0) at += LinkGap(at);
      Grow(at + 1);
      const std::size_t from = std::size_t{b} * 2048;
      std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(from), std::min<std::size_t>(2048, content.size() - from),
                  m_disc.begin() + std::size_t{at} * 2048);
      ++at;
    }
    if (packets) at += LinkGap(at);  // every packet run is closed after the file
    m_nAddress = at;
  }

  uint32_t LinkGap(uint32_t at) {
    Grow(at + kLinkBlocks);
    std::fill_n(m_disc.begin() + std::size_t{at} * 2048, kLinkBlocks * 2048, kLinkFill);
    return kLinkBlocks;
  }

  DiscOptions m_opt;
  CORVO32Doc m_doc;
  std::vector<uint8_t> m_disc;
  uint32_t m_nAddress;
};

// A temporary folder removed at the end of the test.
class CTempDir {
 public:
  CTempDir() {
    static int s_counter = 0;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    m_path = (std::filesystem::temp_directory_path() /
              ("orvo32-" + std::to_string(stamp) + "-" + std::to_string(++s_counter))).string();
    std::filesystem::create_directories(m_path);
  }
  ~CTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  std::string Path(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using test_support::ReadFileBytes;

// Runs a shell command of the test (fixed text plus temporary paths) and
// returns its standard output and error; `status` gets the exit status.
inline std::string RunTool(const std::string& command, int* status = nullptr) {
  int rc = -1;  // stays so when the shell cannot be started
  std::string out = test_support::RunOutsideTool(command, &rc);
  if (status) *status = rc == 0 ? 0 : (rc >> 8 ? rc >> 8 : -1);
  return out;
}

inline bool HaveTool(const std::string& tool) { return RunTool("command -v " + tool).find('/') != std::string::npos; }

}  // namespace orvo32::test
