// Compression ahead of a run: worker threads implode the next items of a
// list (the small files of a backup set, the files of a drive image) into
// memory while the run writes the current one, within a memory budget. The
// run takes the results in list order and writes their blocks exactly as
// the compressor handed them over, so what it writes does not depend on
// the number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tavo32/companion.h"

namespace tavo32 {

// One item compressed ahead: the compressor's output blocks as it handed
// them over, and what went wrong reading it.
struct CompressedAhead {
  uint32_t openError = 0;      // the item could not be opened
  uint32_t readError = 0;      // a read failed
  bool sizeChanged = false;    // fewer or more bytes than the listing said
  uint32_t implodeResult = 0;
  uint32_t reads = 0;          // pieces read from the source (for progress)
  Checksum128 content{};       // of the bytes read
  std::vector<uint8_t> bytes;  // the blocks back to back
  std::vector<uint32_t> blockSizes;
};

class CCompressAhead {
 public:
  // Items above this size are compressed by the run itself, as a stream.
  static constexpr uint64_t kMaxFileAhead = 8u << 20;
  // Stored bytes held ahead at most (the compressor may grow data by 1/8).
  static constexpr uint64_t kBudget = 48u << 20;

  // Compresses item `index` of the list; called on a worker thread.
  using CompressFn = std::function<std::unique_ptr<CompressedAhead>(std::size_t index)>;

  // `sizes` are the items' sizes in list order.
  CCompressAhead(std::vector<uint64_t> sizes, CompressFn compress, unsigned threads);
  ~CCompressAhead();
  CCompressAhead(const CCompressAhead&) = delete;
  CCompressAhead& operator=(const CCompressAhead&) = delete;

  // The result of item `index`, waiting for it; null when the item is not
  // compressed ahead (too large, or the list is used up). Every item is
  // taken, in order: a result left untaken holds its part of the budget.
  std::unique_ptr<CompressedAhead> Take(std::size_t index);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

}  // namespace tavo32
