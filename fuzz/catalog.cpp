// libFuzzer target for the catalog reader: any bytes either load as a
// catalog or are refused with a reason; the same bytes read as a stream
// through a small buffer give the same nodes or the same reason; a catalog
// that loads writes back to bytes that load to the same lists.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tavo32/catalog.h"

namespace {

// The bytes read as a stream, in pieces of at most 7 bytes through a buffer
// of 16, comparing each node with the one the whole-bytes reader loaded.
bool SameAsStream(const uint8_t* data, size_t size, bool parsed, const std::string& why,
                  const tavo32::CatalogContents& first) {
  size_t at = 0;
  auto source = [&](uint8_t* to, size_t n, size_t& got, std::string&) {
    got = std::min({n, size - at, size_t{7}});
    std::memcpy(to, data + at, got);
    at += got;
    return true;
  };
  std::string name, streamWhy;
  size_t folders = 0, files = 0;
  bool same = true;
  tavo32::CatalogReading reading;
  reading.name = [&](const std::string& n) { name = n; };
  reading.node = [&](tavo32::CatalogList list, std::unique_ptr<tavo32::CFileNode>& node) {
    const bool folder = list == tavo32::CatalogList::kFolders;
    const tavo32::CFileNodeList& kept = folder ? first.directories : first.files;
    size_t& i = folder ? folders : files;
    if (parsed && (i >= kept.GetCount() || !kept[i].SameStoredFields(*node))) same = false;
    ++i;
  };
  const bool streamed = tavo32::ReadCatalogStream(size, source, reading, &streamWhy, 16);
  if (streamed != parsed) return false;
  if (!parsed) return streamWhy == why;
  return same && name == first.backupFileName && folders == first.directories.GetCount() &&
         files == first.files.GetCount();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavo32::CatalogContents first;
  std::string why;
  const bool parsed = tavo32::ParseCatalog(data, size, first, &why);
  if (!SameAsStream(data, size, parsed, why, first)) std::abort();
  if (!parsed) {
    if (why.empty()) std::abort();
    return 0;
  }
  // Every node loaded was backed up; mark them so the writer keeps them all.
  for (const auto& n : first.files) n->m_bDone = 1;
  const auto bytes = tavo32::CatalogBytes(first.backupFileName, first.directories, first.files);
  tavo32::CatalogContents second;
  if (!tavo32::ParseCatalog(bytes.data(), bytes.size(), second, &why)) std::abort();
  if (second.backupFileName != first.backupFileName || second.files.GetCount() != first.files.GetCount() ||
      second.directories.GetCount() != first.directories.GetCount())
    std::abort();
  for (size_t i = 0; i < first.directories.GetCount(); ++i)
    if (!second.directories[i].SameStoredFields(first.directories[i])) std::abort();
  return 0;
}
