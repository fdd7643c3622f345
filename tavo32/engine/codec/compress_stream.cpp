// The compression stream's callbacks.
#include "tavo32/compress_stream.h"

#include "tavo32/companion.h"

#include <algorithm>
#include <cstring>

#include "tavo32/compression_level.h"

namespace tavo32 {
namespace {

constexpr int kReadAttempts = 5;  // Data Format 1: a short read of the disc is tried again

// Mode 2: a short read from the backup file is retried from where it started.
uint32_t ReadBackupFile(StreamContext& c, uint8_t* buffer, uint32_t size) {
  if (c.input == nullptr) return 0;
  uint64_t start = c.input->GetPosition();
  uint32_t got = 0;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (attempt > 0 && !c.input->Seek(start)) break;
    got = c.input->Read(buffer, size);
    if (got == size) break;
  }
  return got;
}

// Size of the next read, going on to the next disc when this disc's part is
// used up. Returns false when the disc change failed.
bool NextReadSize(StreamContext& c, uint32_t requested, uint32_t& size) {
  size = requested;
  for (bool retried = false;;) {
    size = static_cast<uint32_t>(std::min<uint64_t>(size, c.toRead));
    if (c.mode == kStreamReadBackup) {
      uint64_t left = c.partBytes > c.readFromParts ? c.partBytes - c.readFromParts : 0;
      size = static_cast<uint32_t>(std::min<uint64_t>(size, left));
    }
    c.toRead -= size;
    if (c.mode != kStreamReadBackup || c.toRead == 0 || c.readFromParts < c.partBytes) return true;
    uint32_t rc = c.hooks->NextDisc(c);
    if (rc != 0) {
      c.error = rc;
      return false;
    }
    if (size != 0 || retried) return true;
    retried = true;
    size = requested;
  }
}

void WriteBackup(StreamContext& c, const uint8_t* data, uint32_t size) {
  if (c.writtenOnDisc + size > c.spaceOnDisc) {
    c.spanned = 1;
    if (uint32_t rc = c.hooks->ChangeDisc(c); rc != 0) {
      c.error = rc;
      return;
    }
  }
  if (uint32_t rc = c.hooks->WriteDisc(c, data, size); rc != 0) {
    c.error = rc;
    return;
  }
  c.writtenOnDisc += size;
  c.storedBytes += size;
}

void WriteRestore(StreamContext& c, const uint8_t* data, uint32_t size) {
  c.hooks->AddBytesDone(size);
  // After a failed write the file is incomplete; nothing more is written.
  if (c.failed || c.target == nullptr) {
    c.failed = 1;
    return;
  }
  switch (c.target->Write(data, size)) {
    case StreamWriteResult::kOk: break;
    case StreamWriteResult::kDiskFull: c.error = kStreamErrDiskFull; break;
    case StreamWriteResult::kFailed: c.failed = 1; break;
  }
}

void WriteCompare(StreamContext& c, const uint8_t* data, uint32_t size) {
  c.hooks->AddBytesDone(size);
  if (c.outputHash) c.outputHash->Update(data, size);
  // Once a difference is found the original's position no longer matches
  // the stream, so nothing further is compared.
  if (c.failed) return;
  if (c.target == nullptr || c.compareBuffer == nullptr || c.compareBufferSize == 0) {
    c.failed = 1;
    return;
  }
  for (uint32_t done = 0; done < size;) {
    uint32_t piece = std::min(size - done, c.compareBufferSize);
    const uint32_t got = c.target->Read(c.compareBuffer, piece);
    const std::size_t same = EqualPrefix(c.compareBuffer, data + done, got);
    if (got != piece || same != got) {
      // The first byte that differs, or where the original ended early.
      c.differsAt = c.compared + same;
      c.failed = 1;
      return;
    }
    c.compared += piece;
    done += piece;
  }
}

}  // namespace

std::size_t EqualPrefix(const uint8_t* a, const uint8_t* b, std::size_t n) {
  // memcmp finds equal blocks fast; only a differing block is searched byte by byte.
  if (std::memcmp(a, b, n) == 0) return n;
  return static_cast<std::size_t>(std::mismatch(a, a + n, b).first - a);
}

uint32_t StreamReadCallback(char* buffer, uint32_t* sizeIn, void* context) {
  auto& c = *static_cast<StreamContext*>(context);
  if (c.error != 0 || c.hooks == nullptr) return 0;
  uint32_t size = 0;
  if (!NextReadSize(c, *sizeIn, size)) return 0;
  if (size == 0) return 0;
  auto* out = reinterpret_cast<uint8_t*>(buffer);
  uint32_t got;
  if (c.mode == kStreamWriteBackup) {
    got = c.input != nullptr ? c.input->Read(out, size) : 0;
    c.hooks->AddBytesDone(got);
  } else {
    got = c.linkMode ? c.hooks->ReadDataArea(c, out, size) : ReadBackupFile(c, out, size);
    c.readFromParts += got;
  }
  if (got != size) {
    c.failed = 1;
    return 0;
  }
  return size;
}

void StreamWriteCallback(char* buffer, uint32_t* sizeIn, void* context) {
  auto& c = *static_cast<StreamContext*>(context);
  if (c.error != 0 || c.hooks == nullptr) return;
  const auto* data = reinterpret_cast<const uint8_t*>(buffer);
  uint32_t size = *sizeIn;
  if (c.mode == kStreamWriteBackup) {
    WriteBackup(c, data, size);
  } else if (c.compare) {
    WriteCompare(c, data, size);
  } else {
    WriteRestore(c, data, size);
  }
  if (c.error == 0 && !c.hooks->UpdateProgress(c)) c.error = kStreamErrCancelled;
}

bool ImplodeParametersForLevel(uint32_t level, uint32_t* dictionarySize, ImplodeEffort* effort) {
  switch (level) {
    case kCompressionLow: *dictionarySize = 2048; *effort = ImplodeEffort::kFast; return true;
    case kCompressionNormal: *dictionarySize = 1024; *effort = ImplodeEffort::kFast; return true;
    case kCompressionHigh: *dictionarySize = 2048; *effort = ImplodeEffort::kStrong; return true;
    default: return false;
  }
}

}  // namespace tavo32
