// The pieces of one input imploded on worker threads and joined in order.
#include "tavo32/implode_parallel.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tavo32/implode_format.h"

namespace tavo32 {

// Splits an input into pieces, implodes them on worker threads and joins the resulting bit strings
// into one stream behind a two-byte header. The calling thread does the reading and writing: it
// gives each piece a copy of the input before it as history, queues it for the workers, then waits
// for the pieces in input order and appends their bits. A mutex guards the queue and the done
// flags; the joiner belongs to the calling thread and needs none. Finish must follow the last
// Append, since it writes the end code and the bytes still held back.
CImplodeJoiner::CImplodeJoiner(ImplodeWriteFn write, void* context, uint32_t type, uint32_t dictionaryBits)
    : m_write(write), m_context(context) {
  PutByte(static_cast<uint8_t>(type));
  PutByte(static_cast<uint8_t>(dictionaryBits));
}

void CImplodeJoiner::Flush() {
  if (m_nFill == 0) return;
  uint32_t size = m_nFill;
  m_write(reinterpret_cast<char*>(m_block), &size, m_context);
  m_nFill = 0;
}

// Packs low bits first. Fewer than 8 bits are pending between calls, and bits must be clear above
// count, or the excess would be ORed into the next code.
void CImplodeJoiner::PutBits(uint64_t bits, uint32_t count) {
  m_nPending |= bits << m_nPendingBits;
  m_nPendingBits += count;
  while (m_nPendingBits >= 8) {
    PutByte(static_cast<uint8_t>(m_nPending));
    m_nPending >>= 8;
    m_nPendingBits -= 8;
  }
}

void CImplodeJoiner::Append(const ImplodeBits& piece) {
  const uint64_t whole = piece.bits / 8;
  const uint8_t* p = piece.bytes.data();
  if (m_nPendingBits == 0) {
    // On a byte boundary: the bytes go as they are.
    for (uint64_t done = 0; done < whole;) {
      const auto n = static_cast<uint32_t>(std::min<uint64_t>(whole - done, kImplodeOutBlock - m_nFill));
      std::memcpy(m_block + m_nFill, p + done, n);
      m_nFill += n;
      done += n;
      if (m_nFill == kImplodeOutBlock) Flush();
    }
  } else {
    // Each byte shifted by the bits pending before it: eight at a time
    // while a word fits in the piece and in the block, else one.
    const uint32_t shift = m_nPendingBits;  // 1 to 7
    uint64_t carry = m_nPending;            // the pending bits, below 2^shift
    for (uint64_t i = 0; i < whole;) {
      if (whole - i >= 8 && kImplodeOutBlock - m_nFill >= 8) {
        const uint64_t v = implode_format::Load64(p + i);
        implode_format::Store64(m_block + m_nFill, carry | v << shift);
        carry = v >> (64 - shift);
        m_nFill += 8;
        i += 8;
        if (m_nFill == kImplodeOutBlock) Flush();
        continue;
      }
      const uint64_t v = carry | static_cast<uint64_t>(p[i]) << shift;
      PutByte(static_cast<uint8_t>(v));
      carry = v >> 8;
      ++i;
    }
    m_nPending = carry;
  }
  if (const uint32_t rest = static_cast<uint32_t>(piece.bits % 8)) PutBits(p[whole] & ((1u << rest) - 1), rest);
}

void CImplodeJoiner::Finish() {
  PutBits(implode_format::kImplodeEndCode, implode_format::kImplodeEndCodeBits);
  // The last partial byte is padded with zero bits.
  if (m_nPendingBits != 0) PutByte(static_cast<uint8_t>(m_nPending));
  m_nPending = 0;
  m_nPendingBits = 0;
  Flush();
}

namespace {

// One piece: its input with the history before it, and, once a worker has
// imploded it, its bit string.
struct Piece {
  std::vector<uint8_t> input;  // history, then the piece's bytes
  uint32_t history = 0;
  ImplodeBits bits;
  uint32_t result = kImplodeOk;
  // Guarded by the workers' mutex. The worker fills result and bits before setting it, so they may
  // be read only after Wait returns.
  bool done = false;
};

// Reads up to kImplodePieceSize bytes after `history` bytes of history into
// `piece`; a short read ends the input. False when the piece is empty.
bool ReadPiece(ImplodeReadFn read, void* context, Piece& piece, bool& ended) {
  const std::size_t start = piece.input.size();
  piece.input.resize(start + kImplodePieceSize);
  uint32_t got = 0;
  // A read shorter than asked for is continued; only a return of 0 ends the input.
  while (got < kImplodePieceSize) {
    uint32_t size = kImplodePieceSize - got;
    const uint32_t n = read(reinterpret_cast<char*>(piece.input.data() + start + got), &size, context);
    if (n == 0) {
      ended = true;
      break;
    }
    got += std::min(n, kImplodePieceSize - got);
  }
  piece.input.resize(start + got);
  return got != 0;
}

class CPieceWorkers {
 public:
  CPieceWorkers(uint32_t type, uint32_t dictionarySize, ImplodeEffort effort, unsigned threads)
      : m_nType(type), m_nDict(dictionarySize), m_effort(effort) {
    for (unsigned t = 0; t < threads; ++t) {
      try {
        m_workers.emplace_back([this] { Work(); });
      } catch (...) {
        break;  // no more threads: the pieces go to those started
      }
    }
  }
  ~CPieceWorkers() {
    {
      // Set under the lock so that a worker between testing its condition and going to sleep can't
      // miss the wake-up.
      std::lock_guard lock(m_mutex);
      m_bStop = true;
    }
    m_work.notify_all();
    for (std::thread& t : m_workers) t.join();
  }
  bool Started() const { return !m_workers.empty(); }
  void Add(std::shared_ptr<Piece> piece) {
    {
      std::lock_guard lock(m_mutex);
      m_queue.push_back(std::move(piece));
    }
    m_work.notify_one();
  }
  void Wait(const Piece& piece) {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return piece.done; });
  }

 private:
  void Work() {
    std::vector<char> work(kImplodeWorkSize);
    for (;;) {
      std::shared_ptr<Piece> piece;
      {
        std::unique_lock lock(m_mutex);
        m_work.wait(lock, [&] { return m_bStop || !m_queue.empty(); });
        // Reached with an empty queue only after a stop, so queued pieces are still finished
        // before the destructor's joins return.
        if (m_queue.empty()) return;
        piece = std::move(m_queue.front());
        m_queue.pop_front();
      }
      // Runs without the lock, so pieces are imploded side by side.
      piece->result = ImplodePiece(piece->input.data(), piece->history, piece->input.data() + piece->history,
                                   static_cast<uint32_t>(piece->input.size() - piece->history), m_nType, m_nDict,
                                   m_effort, work.data(), piece->bits);
      {
        std::lock_guard lock(m_mutex);
        piece->done = true;
      }
      m_done.notify_all();
    }
  }

  uint32_t m_nType, m_nDict;
  ImplodeEffort m_effort;
  std::mutex m_mutex;
  std::condition_variable m_work, m_done;
  std::deque<std::shared_ptr<Piece>> m_queue;
  bool m_bStop = false;
  std::vector<std::thread> m_workers;
};

}  // namespace

uint32_t ImplodeParallel(ImplodeReadFn read, ImplodeWriteFn write, void* context, uint32_t type,
                         uint32_t dictionarySize, ImplodeEffort effort, unsigned threads) {
  if (read == nullptr || write == nullptr) return kImplodeBadArgument;
  const uint32_t dictBits = implode_format::DictionaryBits(dictionarySize);
  if (dictBits == 0) return kImplodeBadDictionary;
  if (type != kImplodeBinary && type != kImplodeAscii) return kImplodeBadMode;
  std::unique_ptr<CPieceWorkers> workers;
  if (threads > 1) {
    workers = std::make_unique<CPieceWorkers>(type, dictionarySize, effort, threads);
    if (!workers->Started()) workers.reset();
  }
  if (!workers) {
    std::vector<char> work(kImplodeWorkSize);
    uint32_t t = type, d = dictionarySize;
    return implode(read, write, work.data(), context, &t, &d, effort);
  }
  CImplodeJoiner joiner(write, context, type, dictBits);
  std::deque<std::shared_ptr<Piece>> ahead;  // read, in input order, not yet joined
  const std::size_t most = static_cast<std::size_t>(threads) * kImplodeAheadPerThread;
  bool ended = false;
  std::vector<uint8_t> history;  // the last dictionary of the input read so far
  // Pieces joined already, whose input buffers are used again: a fresh
  // megabyte for each piece costs the reading thread its page faults.
  std::vector<std::shared_ptr<Piece>> spare;
  uint32_t result = kImplodeOk;
  for (;;) {
    while (!ended && ahead.size() < most) {
      std::shared_ptr<Piece> piece;
      if (!spare.empty()) {
        piece = std::move(spare.back());
        spare.pop_back();
        piece->input.assign(history.begin(), history.end());
        piece->bits = {};
        piece->result = kImplodeOk;
        piece->done = false;
      } else {
        piece = std::make_shared<Piece>();
        piece->input.reserve(history.size() + kImplodePieceSize);
        piece->input = history;
      }
      piece->history = static_cast<uint32_t>(history.size());
      if (!ReadPiece(read, context, *piece, ended)) break;
      const std::size_t keep = std::min<std::size_t>(dictionarySize, piece->input.size());
      history.assign(piece->input.end() - static_cast<std::ptrdiff_t>(keep), piece->input.end());
      workers->Add(piece);
      ahead.push_back(std::move(piece));
    }
    if (ahead.empty()) break;
    std::shared_ptr<Piece> first = std::move(ahead.front());
    ahead.pop_front();
    workers->Wait(*first);
    if (first->result != kImplodeOk && result == kImplodeOk) result = first->result;
    joiner.Append(first->bits);
    // The worker that imploded it may not have let go of it yet.
    if (first.use_count() == 1) spare.push_back(std::move(first));
  }
  joiner.Finish();
  return result;
}

}  // namespace tavo32
