// libFuzzer target for the backup set readers: the input is a backup file
// (and, for Data Format 2, also the disc's blocks). Any bytes either read as
// a catalog or are refused; finding and reading every file's data, across
// the data area's link map, never crashes, hangs or reads out of bounds; the
// compact and head forms of the catalog read agree with the full one.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/host.h"
#include "tavo32/backup_set_reader.h"

namespace {

// One disc: the backup file is the input; block b of the disc holds the
// input's bytes from (b * 2048) modulo its size, so data-area reads land
// somewhere real whatever the link map says.
class CFuzzMedia : public tavo32::IBackupMedia {
 public:
  CFuzzMedia(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}
  uint32_t OpenBackupFile() override { return 0; }
  void CloseBackupFile() override {}
  uint64_t BackupFileSize() override { return m_nSize; }
  uint32_t ReadBackupFile(uint64_t offset, uint8_t* buffer, size_t size) override {
    if (offset > m_nSize || size > m_nSize - offset) std::abort();  // the readers check before reading
    std::memcpy(buffer, m_pData + offset, size);
    return 0;
  }
  uint32_t ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) override {
    if (count > 64) std::abort();  // a refill never asks for more than its buffer holds
    for (uint32_t i = 0; i < count * 2048u; ++i)
      buffer[i] = m_nSize ? m_pData[(static_cast<uint64_t>(lba) * 2048 + i) % m_nSize] : 0;
    return lba % 97 == 13 ? 1003 : 0;  // some blocks are unreadable
  }

 private:
  const uint8_t* m_pData;
  size_t m_nSize;
};

// Answers every question with its default and gives up at disc prompts.
class CFuzzHost : public platform::CHost {
 public:
  platform::MessageAnswer ShowMessage(const platform::MessageRequest& r) override { return r.defaultAnswer; }
  std::unique_ptr<platform::CProgressWindow> OpenProgress(std::string_view) override { return nullptr; }
  platform::MessageAnswer PromptDisc(const platform::DiscPrompt&) override { return platform::MessageAnswer::kCancel; }
  void OpenReport(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFuzzMedia media(data, size);
  CFuzzHost host;
  // The compact and head forms take or refuse the catalog as the full form
  // does, and the compact form gives back the full form's records.
  {
    tavo32::SetCatalog full, compact, head;
    const tavo32::CatalogFault fault = tavo32::ReadSetCatalog(media, full);
    if (tavo32::ReadSetCatalog(media, compact, tavo32::CatalogForm::kCompact) != fault) std::abort();
    if (tavo32::ReadSetCatalog(media, head, tavo32::CatalogForm::kHead) != fault) std::abort();
    if (fault == tavo32::CatalogFault::kNone) {
      if (compact.FileCount() != full.files.size() || head.ShownFileCount() != full.ShownFileCount()) std::abort();
      for (size_t i = 0; i < full.files.size(); ++i) {
        const std::optional<tavo32::SetFileEntry> f = compact.FileAt(i);
        const std::optional<tavo32::SetFileEntry> byPath = compact.LookUpFile(full.files[i].path);
        const tavo32::SetFileEntry* first = full.FindFile(full.files[i].path);
        if (!f || f->path != full.files[i].path || !byPath || !first ||
            byPath->record.header.dataOffset != first->record.header.dataOffset)
          std::abort();
      }
    }
  }
  tavo32::SetCatalog catalog;
  if (tavo32::OpenSetForBrowsing(media, host, catalog) != 0) return 0;
  // Every file's data, up to a bound per file so that a huge stated size
  // does not make the run slow.
  std::vector<uint8_t> buffer(40000);
  const size_t files = std::min<size_t>(catalog.files.size(), 8);
  for (size_t i = 0; i < files; ++i) {
    tavo32::CSetFileReader reader(media, host);
    const auto& h = catalog.files[i].record.header;
    if (reader.Open(catalog.files[i].path, h.totalStoredBytes) != 0) continue;
    const uint64_t expected = reader.Remaining();
    size_t total = 0;
    for (int rounds = 0; rounds < 8; ++rounds) {
      size_t got = 0;
      if (reader.Read(buffer.data(), buffer.size(), got) != 0 || got == 0) break;
      if (got > buffer.size()) std::abort();
      total += got;
    }
    if (total > expected) std::abort();  // never more than the records promise
  }
  return 0;
}
