// In-memory discs for the backup set tests: a multi-disc target for the
// spanning writer, and the media the readers see, with a host that inserts
// the next disc from a queue when it is asked for one.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "tavo32/backup_set_reader.h"
#include "tavo32/backup_set_writer.h"

namespace tavo32::testing {

struct MemoryDisc {
  std::vector<uint8_t> file;                // the backup file
  std::map<uint32_t, std::vector<uint8_t>> blocks;  // disc address -> 2048 bytes (Data Format 2)
  uint32_t areaStart = 0;
  std::vector<uint32_t> links;
  bool lastDisc = false;
  bool ended = false;
};

// The spanning writer's discs. In Data Format 2 the data goes into blocks
// from `areaStart`; `gapAtBlock` (logical block index) makes the "recorder"
// skip `gapSize` addresses there, as a drive that moved its write address.
class CMemoryTarget : public IBackupSetTarget {
 public:
  CMemoryTarget(bool dataFormat2, std::vector<uint32_t> capacities)
      : m_bDf2(dataFormat2), m_capacities(std::move(capacities)) {
    discs.push_back(std::make_unique<MemoryDisc>());
    discs.back()->areaStart = 1000;
  }

  uint32_t WriteData(const uint8_t* data, std::size_t size) override {
    MemoryDisc& d = *discs.back();
    if (failWriteOnDisc == discs.size()) return 1003;
    if (!m_bDf2) {
      d.file.insert(d.file.end(), data, data + size);
      return 0;
    }
    m_stream.insert(m_stream.end(), data, data + size);
    return 0;
  }
  uint32_t BeginCatalog(uint64_t& position, DataAreaInfo& area) override {
    MemoryDisc& d = *discs.back();
    if (m_bDf2) {
      // Lay the stream into blocks, skipping the configured gaps.
      uint32_t address = d.areaStart;
      const std::size_t nBlocks = (m_stream.size() + 2047) / 2048;
      for (std::size_t b = 0; b < nBlocks; ++b) {
        for (const auto& [atBlock, size] : gaps) {
          if (atBlock == b) {
            d.links.push_back(address);
            d.links.push_back(address + size - 1);
            address += size;
          }
        }
        std::vector<uint8_t> block(2048, 0);
        const std::size_t n = std::min<std::size_t>(2048, m_stream.size() - b * 2048);
        std::memcpy(block.data(), m_stream.data() + b * 2048, n);
        d.blocks[address++] = std::move(block);
      }
      area.startLba = d.areaStart;
      area.size = static_cast<uint32_t>(m_stream.size());
      area.linkWords = d.links;
      m_stream.clear();
      d.file.clear();
    }
    position = d.file.size();
    return 0;
  }
  uint32_t WriteCatalog(const uint8_t* data, std::size_t size) override {
    discs.back()->file.insert(discs.back()->file.end(), data, data + size);
    return 0;
  }
  uint32_t BeginCompanion() override {
    m_companion.clear();
    return 0;
  }
  uint32_t WriteCompanion(const uint8_t* data, std::size_t size) override {
    m_companion.insert(m_companion.end(), data, data + size);
    return 0;
  }
  uint32_t EndCompanion() override {
    if (onCompanion) onCompanion(m_companion.data(), m_companion.size());
    m_companion.clear();
    return 0;
  }
  // Called with each disc's companion file.
  std::function<void(const uint8_t*, std::size_t)> onCompanion;
  uint32_t EndDisc(bool lastDisc) override {
    discs.back()->ended = true;
    discs.back()->lastDisc = lastDisc;
    return 0;
  }
  uint32_t NextDisc(uint16_t discNumber, uint32_t& capacity) override {
    ++nextDiscCalls;
    if (cancelAtDisc == discNumber) return kSetErrCancelled;
    discs.push_back(std::make_unique<MemoryDisc>());
    discs.back()->areaStart = 500 + 10 * discNumber;
    capacity = m_capacities.at(std::min<std::size_t>(discNumber - 1, m_capacities.size() - 1));
    return 0;
  }
  uint32_t FirstCapacity() const { return m_capacities.at(0); }

  std::vector<std::unique_ptr<MemoryDisc>> discs;
  std::vector<std::pair<std::size_t, uint32_t>> gaps;  // (logical block, addresses skipped), every disc
  uint16_t cancelAtDisc = 0;
  std::size_t failWriteOnDisc = 0;
  int nextDiscCalls = 0;

 private:
  std::vector<uint8_t> m_companion;  // the companion file being written
  bool m_bDf2;
  std::vector<uint32_t> m_capacities;
  std::vector<uint8_t> m_stream;
};

// The readers' view of a set of memory discs, one of them in the drive.
class CMemoryMedia : public IBackupMedia {
 public:
  explicit CMemoryMedia(std::vector<MemoryDisc*> discs) : m_discs(std::move(discs)) {}
  void Insert(int index) {
    m_nInserted = index;
    m_bOpen = false;
  }
  uint32_t OpenBackupFile() override {
    if (m_nInserted < 0 || m_nInserted >= static_cast<int>(m_discs.size())) return 9;
    m_bOpen = true;
    return 0;
  }
  void CloseBackupFile() override { m_bOpen = false; }
  uint64_t BackupFileSize() override { return m_bOpen ? Disc().file.size() : 0; }
  uint32_t ReadBackupFile(uint64_t offset, uint8_t* buffer, std::size_t size) override {
    ++fileReads;
    if (!m_bOpen || offset > Disc().file.size() || size > Disc().file.size() - offset) return 10;
    std::memcpy(buffer, Disc().file.data() + offset, size);
    return 0;
  }
  uint32_t ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) override {
    ++blockReads;
    if (failBlockReads > 0) {
      --failBlockReads;
      return 1003;
    }
    for (uint32_t i = 0; i < count; ++i) {
      auto it = Disc().blocks.find(lba + i);
      if (it == Disc().blocks.end()) return 1005;
      std::memcpy(buffer + i * 2048, it->second.data(), 2048);
    }
    return 0;
  }
  MemoryDisc& Disc() { return *m_discs.at(m_nInserted); }

  int fileReads = 0;
  int blockReads = 0;
  int failBlockReads = 0;

 private:
  std::vector<MemoryDisc*> m_discs;
  int m_nInserted = 0;
  bool m_bOpen = false;
};

// Answers questions from a queue and, for every disc prompt answered OK,
// inserts the next disc index of `inserts`.
class CSetDiscHost : public platform::CHost {
 public:
  explicit CSetDiscHost(CMemoryMedia& media) : m_media(media) {}
  platform::MessageAnswer ShowMessage(const platform::MessageRequest& r) override {
    shown.push_back(r.text);
    icons.push_back(r.icon);
    if (answers.empty()) return r.defaultAnswer;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  std::unique_ptr<platform::CProgressWindow> OpenProgress(std::string_view) override { return nullptr; }
  platform::MessageAnswer PromptDisc(const platform::DiscPrompt& p) override {
    prompts.push_back(p.text);
    if (inserts.empty()) return platform::MessageAnswer::kCancel;
    const int next = inserts.front();
    inserts.pop_front();
    if (next < 0) return platform::MessageAnswer::kCancel;
    m_media.Insert(next);
    return platform::MessageAnswer::kOk;
  }
  void OpenReport(const std::string&) override {}

  std::deque<platform::MessageAnswer> answers;
  std::deque<int> inserts;  // disc indexes to insert at each prompt; -1 cancels
  std::vector<std::string> shown;
  std::vector<platform::MessageIcon> icons;
  std::vector<std::string> prompts;

 private:
  CMemoryMedia& m_media;
};

inline std::vector<MemoryDisc*> DiscsOf(const CMemoryTarget& t) {
  std::vector<MemoryDisc*> out;
  for (const auto& d : t.discs) out.push_back(d.get());
  return out;
}

}  // namespace tavo32::testing
