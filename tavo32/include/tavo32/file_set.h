// The files of a job's file set, in backup order, kept compactly: a backup
// of a million files holds them all at once, and a node of the selection
// tree per file (its fields, its own path) cost several hundred bytes each.
//
// Each file is one fixed row (size, times, attributes, the status it was
// scanned with, where the backup put it) and its names in a shared arena
// (each as the middle that differs from the first name of its group); a
// file's folder, drive type, directory number and icon are kept once for
// the run of files that share them, and its file number follows from the
// run's first. A file whose fields do not fit that form (a path that is not
// its folder and name, a status that does not match its times, fields a
// scan never sets) keeps a whole node instead. Every file reads back as the
// node it was added as, field for field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/archive_state.h"
#include "tavo32/file_node.h"

namespace platform {
struct FindData;
}

namespace tavo32 {

class CFileSet {
 public:
  CFileSet();
  ~CFileSet();
  CFileSet(CFileSet&&) noexcept;
  CFileSet& operator=(CFileSet&&) noexcept;

  std::size_t GetCount() const { return m_nRows; }
  bool IsEmpty() const { return m_nRows == 0; }
  void RemoveAll();

  // Adds a file the scan found: `path` is its folder's system path, a
  // backslash and `find.name`.
  void AddFound(std::string_view path, const platform::FindData& find, uint32_t driveType, uint32_t dirNumber,
                uint32_t fileNumber, uint32_t tag);
  // Adds any node (without its children).
  void Add(const CFileNode& node);

  // File `i` as a node, with every field as it was added or set since.
  CFileNode Node(std::size_t i) const;
  // Sets every field of file `i` (not children) from `node`.
  void Set(std::size_t i, const CFileNode& node);
  // Changes file `i` through its node.
  template <typename F>
  void Edit(std::size_t i, F change) {
    CFileNode n = Node(i);
    change(n);
    Set(i, n);
  }

  // Fields of file `i` without making its node.
  std::string Path(std::size_t i) const;
  std::string Name(std::size_t i) const;
  uint64_t Size(std::size_t i) const;
  uint64_t WriteTime(std::size_t i) const;
  platform::FileStamp Stamp(std::size_t i) const;
  bool Done(std::size_t i) const;
  void SetDone(std::size_t i, bool done);
  // The backup run's mark on the files the set writer lists (a whole-node
  // file keeps a row too, so every file has one).
  bool Listed(std::size_t i) const;
  void SetListed(std::size_t i, bool listed);
  // Where the backup put the file's latest part (the node's m_nDisc,
  // m_nPart, m_nStart, m_nStored and m_nTotalStored).
  void SetLocation(std::size_t i, uint8_t disc, uint8_t part, uint32_t start, uint32_t stored, uint32_t totalStored);

 private:
  struct Row;
  struct NarrowRow;
  struct Run;
  struct Chunk;
  // File `i`'s row, and its row written back (see Chunk).
  Row Load(std::size_t i) const;
  void Store(std::size_t i, const Row& r);
  static bool Encode(const Row& r, uint32_t& base, NarrowRow& n);
  static Row Decode(const NarrowRow& n, uint32_t base);
  uint8_t FlagsAt(std::size_t i) const;
  void SetFlagsAt(std::size_t i, uint8_t flags);
  const Run& RunOf(const Row& r) const;
  // The row's node when it keeps a whole node.
  const CFileNode* Whole(std::size_t i) const;
  // Writes file `i`'s fields from `node`; false (nothing written) when they
  // do not fit a row.
  bool Fill(std::size_t i, const CFileNode& node);
  void AddRow();
  uint32_t Intern(std::string_view folder);
  uint32_t RunFor(uint32_t folder, uint32_t driveType, uint32_t dirNumber, uint32_t fileNumber, uint32_t icon,
                  uint32_t tag, uint64_t device, uint32_t inodeHigh, std::size_t row);
  uint32_t AddNames(std::string_view name, std::string_view shortName, uint8_t& flags);
  // The names of the entry at `at` (the short name only when asked for).
  void NamesAt(uint32_t at, std::string& name, std::string* shortName) const;

  static constexpr std::size_t kRowsPerChunk = 8192;
  static constexpr std::size_t kArenaChunk = 1u << 20;
  std::vector<Chunk> m_rows;
  std::size_t m_nRows = 0;
  std::vector<std::unique_ptr<char[]>> m_arena;
  std::size_t m_nArenaUsed = kArenaChunk;  // in the last chunk
  // The names are kept in groups: the first entry of a group whole, the
  // others as the middle that differs from it (a folder's names mostly share
  // their beginning and their end; a numbered short name is kept as its
  // number).
  uint32_t m_nGroupStart = UINT32_MAX;
  std::size_t m_nGroupEntries = 0;
  std::string m_strGroupName, m_strGroupShort;
  std::vector<std::string> m_folders;
  std::unordered_map<std::string, uint32_t> m_folderIndex;
  uint32_t m_nLastFolder = UINT32_MAX;
  std::vector<Run> m_runs;
  std::unordered_map<uint32_t, uint32_t> m_totalStored;  // rows of files that span discs
  std::unordered_map<uint32_t, std::unique_ptr<CFileNode>> m_whole;
};

}  // namespace tavo32
