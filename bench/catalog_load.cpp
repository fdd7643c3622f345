// A job's catalog of many files read back: the restore set loaded from it
// as a stream (LoadSetFromCatalog), beside the same catalog read whole and
// parsed into node lists first, as it was read before it was a stream.
//
//   bench_catalog_load make PATH N   writes a catalog of N files with system
//                                    paths of about 100 bytes (100 x 10 folders)
//   bench_catalog_load load PATH     loads the restore set from it as a stream
//   bench_catalog_load whole PATH    reads it whole, parses the node lists,
//                                    then makes the same restore set of them
//   bench_catalog_load summary PATH  its summary (files, folders, bytes), as a
//                                    stream that keeps no entry
//
// Each prints the entries it loaded and its time; bench/catalog.sh runs them
// under /usr/bin/time for the peak resident set.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/files.h"
#include "tavo32/catalog.h"
#include "tavo32/restore.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Folder(uint32_t i) {
  char b[96];
  std::snprintf(b, sizeof b, "C:\\corpus\\project-folder-d%03u\\subfolder-e%02u", i % 100, (i / 100) % 10);
  return b;
}

int Make(const std::string& path, uint32_t n) {
  tavo32::CFileNodeList folders;
  for (uint32_t d = 0; d < 1000 && d < n; ++d) {
    auto node = std::make_unique<tavo32::CFileNode>();
    node->m_strPath = Folder(d);
    node->m_strName = node->m_strPath.substr(node->m_strPath.rfind('\\') + 1);
    node->m_dwAttributes = 0x10;
    node->m_strExtra = "Bench.NBF on 01/04/27 at 5:00:00 PM";
    folders.AddTail(std::move(node));
  }
  // The file list written node by node through one node, as the backup's
  // writer hands its catalog out in pieces.
  const uint32_t rc = platform::WriteFileAtomicPieces(path, [&](const platform::PieceWriter& write) {
    platform::CArchiveWriter ar;
    ar.WriteText(tavo32::kCatalogMagic);
    ar.WriteText("C:\\x\\Bench.NBF");
    folders.Serialize(ar);
    ar.WriteCount(n);
    tavo32::CFileNode node;
    for (uint32_t i = 0; i < n; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "document-file-number-%06u.txt", i);
      node.m_strName = name;
      node.m_strShortName = "DOCUME~" + std::to_string(i % 9 + 1) + ".TXT";
      node.m_strPath = Folder(i) + "\\" + name;
      node.m_dwAttributes = 0x20;
      node.m_ftWrite = 132'000'000'000'000'000ull + i;
      node.SetSize(i % 200 + 10);
      node.m_nDisc = 1;
      node.m_nPart = 1;
      node.m_nStored = i % 200 + 10;
      node.m_nStart = i * 300;
      node.m_nFileNumber = i + 1;
      ar.BeginObject(tavo32::CFileNode::kClassName, tavo32::CFileNode::kSchema);
      node.Serialize(ar);
      if (ar.Bytes().size() >= (1u << 20)) {
        if (!write(ar.Bytes().data(), ar.Bytes().size())) return false;
        ar.ClearBytes();
      }
    }
    return write(ar.Bytes().data(), ar.Bytes().size());
  });
  if (rc != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}

int Report(const char* how, int rc, const tavo32::RestoreSet& set, const std::string& why, Clock::time_point t0) {
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (rc != 1) {
    std::fprintf(stderr, "%s: not loaded: %s\n", how, why.c_str());
    return 1;
  }
  std::printf("%s: %zu folders, %zu files in %.2f s\n", how, set.directories.size(), set.files.size(), s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s make PATH N | load PATH | whole PATH | summary PATH\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1], path = argv[2];
  if (mode == "make" && argc == 4) return Make(path, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
  const auto t0 = Clock::now();
  tavo32::RestoreSet set;
  std::string why;
  if (mode == "load") return Report("stream", tavo32::LoadSetFromCatalog(path, 'R', set, &why), set, why, t0);
  if (mode == "summary") {
    tavo32::CatalogSummary sum;
    if (tavo32::SummarizeCatalogFile(path, sum, &why) != 1) return Report("summary", 0, set, why, t0);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("summary: %u folders, %u files, %llu bytes in %.2f s\n", sum.folders, sum.files,
                static_cast<unsigned long long>(sum.bytes), s);
    return 0;
  }
  if (mode == "whole") {
    // The earlier way: the file whole in memory, its node lists, then the set.
    tavo32::CatalogContents contents;
    {
      std::vector<uint8_t> bytes;
      if (platform::ReadWholeFile(path, bytes, SIZE_MAX, &why) != 0) return Report("whole", 0, set, why, t0);
      if (!tavo32::ParseCatalog(bytes.data(), bytes.size(), contents, &why)) return Report("whole", 0, set, why, t0);
    }
    for (const auto& d : contents.directories) set.directories.push_back(tavo32::EntryOfNode(*d));
    set.files.reserve(contents.files.GetCount());
    for (const auto& f : contents.files) {
      tavo32::RestoreEntry e = tavo32::EntryOfNode(*f);
      if (!e.IsRegistryFile()) set.files.push_back(std::move(e));
    }
    return Report("whole", 1, set, why, t0);
  }
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
