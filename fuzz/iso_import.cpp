// libFuzzer target for the disc reader: any bytes, taken as a disc whose
// last session starts at block 0, either import with a tree whose files read
// within bounds, or are refused with a code. Importing the same session again
// merges it into the tree; deporting removes what was imported.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "orvo32/doc.h"

namespace {

constexpr size_t kMaxInput = 4u << 20;
constexpr uint32_t kMaxFilesRead = 64;

void ReadSomeFiles(orvo32::CORVO32Doc& doc) {
  std::vector<orvo32::CFileNode*> pending{doc.GetRootNodePtr()};
  std::vector<uint8_t> buffer(65536);
  uint32_t files = 0;
  while (!pending.empty() && files < kMaxFilesRead) {
    orvo32::CFileNode* n = pending.back();
    pending.pop_back();
    for (orvo32::CFileNode* c : n->m_Children) {
      if (c->IsDirNode()) {
        pending.push_back(c);
        continue;
      }
      if (++files > kMaxFilesRead) break;
      orvo32::ErrorCode err = 0;
      const uint32_t got = doc.ReadFile(c, buffer.data(), static_cast<uint32_t>(buffer.size()), &err);
      if (got > buffer.size() || got > c->m_nSize) std::abort();
      doc.SeekFile(c, -1, 2, &err);
      doc.SeekFile(c, 0, 0, &err);
      doc.CloseFile(c, &err);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  std::vector<uint8_t> image(data, data + size);
  image.resize((size + 2047) / 2048 * 2048);
  orvo32::CMemorySectorSource disc(image, 0);
  orvo32::CORVO32Doc doc;
  // Expect the packet limit the session declares, so that the rest is read.
  const size_t unitAt = 16 * 2048 + 156 + 26;
  doc.m_nPacketLimit = image.size() > unitAt ? image[unitAt] : 0;
  const orvo32::ErrorCode rc = doc.MountFS(&disc);
  if (rc != orvo32::kOk) {
    if (doc.IsMounted() || !doc.IsEmpty()) std::abort();
    return 0;
  }
  ReadSomeFiles(doc);
  const uint32_t files = doc.GetRootNodePtr()->GetTotalFiles();
  if (doc.ImportSession(&disc, 0) == orvo32::kOk && doc.GetRootNodePtr()->GetTotalFiles() != files) std::abort();
  doc.DeportSession();
  if (doc.GetRootNodePtr()->GetTotalFiles() != 0) std::abort();
  doc.UnmountFS(&disc);
  return 0;
}
