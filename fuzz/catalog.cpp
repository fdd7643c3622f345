// libFuzzer target for the catalog reader: any bytes either load as a
// catalog or are refused with a reason; a catalog that loads writes back to
// bytes that load to the same lists.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavo32/catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavo32::CatalogContents first;
  std::string why;
  if (!tavo32::ParseCatalog(data, size, first, &why)) {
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
