// The areas a drive image backup collects before it writes them: in memory,
// or spooled through a work file with a few cached windows, so that what
// the run holds does not grow with the volume.
#include "tavo32/drive_image_writer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace tavo32 {
namespace {

constexpr uint32_t kErrOpenFile = 9;
constexpr uint32_t kErrWriteFile = 11;

}  // namespace

CImageArea::~CImageArea() { Remove(); }

void CImageArea::Clear() {
  Remove();
  m_bytes.clear();
  m_bytes.shrink_to_fit();
  m_nSize = 0;
}

uint32_t CImageArea::Spool(const std::string& hostPath) {
  Clear();
  {
    // Created when missing, not emptied before it is held: another run may
    // be using a work file of the same name.
    std::ofstream create(hostPath, std::ios::binary | std::ios::app);
    if (!create) return kErrOpenFile;
  }
  if (!m_lock.Open(hostPath, true) || !m_lock.LockExclusive()) {
    m_lock.Close();
    return kErrOpenFile;
  }
  std::error_code ec;
  std::filesystem::resize_file(hostPath, 0, ec);
  m_file.open(hostPath, std::ios::binary | std::ios::in | std::ios::out);
  if (ec || !m_file) {
    m_file.close();
    m_lock.UnlockExclusive();
    m_lock.Close();
    return kErrOpenFile;
  }
  m_strPath = hostPath;
  m_windows.assign(kWindows, {});
  return 0;
}

void CImageArea::Remove() {
  if (m_strPath.empty()) return;
  m_file.close();
  std::error_code ec;
  std::filesystem::remove(m_strPath, ec);  // a removal that fails is left
  m_lock.UnlockExclusive();
  m_lock.Close();
  m_strPath.clear();
  m_windows.clear();
  m_nFailure = 0;
  m_nFileEnd = 0;
}

void CImageArea::WriteBack(Window& w) {
  w.dirty = false;
  if (m_nFailure || w.length == 0) return;
  m_file.clear();
  m_file.seekp(static_cast<std::streamoff>(w.start));
  m_file.write(reinterpret_cast<const char*>(w.bytes.data()), static_cast<std::streamsize>(w.length));
  if (!m_file) m_nFailure = kErrWriteFile;
  m_nFileEnd = std::max<uint64_t>(m_nFileEnd, w.start + w.length);
}

CImageArea::Window* CImageArea::WindowAt(uint64_t start) {
  Window* slot = nullptr;
  for (Window& w : m_windows) {
    if (w.used && w.start == start) {
      w.age = ++m_nClock;
      return &w;
    }
    if (!slot || !w.used || (slot->used && w.age < slot->age)) slot = &w;
  }
  if (slot->used && slot->dirty) WriteBack(*slot);
  slot->bytes.assign(kWindowBytes, 0);
  slot->start = start;
  slot->length = 0;
  slot->dirty = false;
  slot->used = true;
  slot->age = ++m_nClock;
  // What the file holds of the window; past its end (or in a hole) zero.
  if (start < m_nFileEnd) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kWindowBytes, m_nFileEnd - start));
    m_file.clear();
    m_file.seekg(static_cast<std::streamoff>(start));
    m_file.read(reinterpret_cast<char*>(slot->bytes.data()), static_cast<std::streamsize>(n));
    if (static_cast<std::size_t>(m_file.gcount()) != n) m_nFailure = kErrWriteFile;
    m_file.clear();
    slot->length = n;
  }
  return slot;
}

uint32_t CImageArea::Write(uint64_t offset, const uint8_t* data, std::size_t size) {
  if (size == 0) return m_nFailure;
  m_nSize = std::max<uint64_t>(m_nSize, offset + size);
  if (m_strPath.empty()) {
    if (m_bytes.size() < offset + size) m_bytes.resize(static_cast<std::size_t>(offset + size), 0);
    std::memcpy(&m_bytes[static_cast<std::size_t>(offset)], data, size);
    return 0;
  }
  while (size > 0) {
    const uint64_t start = offset - offset % kWindowBytes;
    Window* w = WindowAt(start);
    const std::size_t at = static_cast<std::size_t>(offset - start);
    const std::size_t n = std::min(size, kWindowBytes - at);
    std::memcpy(&w->bytes[at], data, n);
    w->length = std::max(w->length, at + n);
    w->dirty = true;
    offset += n;
    data += n;
    size -= n;
  }
  return m_nFailure;
}

void CImageArea::Extend(uint64_t size) {
  m_nSize = std::max(m_nSize, size);
  if (m_strPath.empty() && m_bytes.size() < m_nSize) m_bytes.resize(static_cast<std::size_t>(m_nSize), 0);
}

uint32_t CImageArea::Flush() {
  if (m_strPath.empty()) return 0;
  for (Window& w : m_windows)
    if (w.used && w.dirty) WriteBack(w);
  m_file.flush();
  if (!m_file) m_nFailure = kErrWriteFile;
  return m_nFailure;
}

uint32_t CImageArea::CopyTo(uint64_t size, const std::function<uint32_t(const uint8_t*, std::size_t)>& sink) {
  size = std::min(size, m_nSize);
  if (m_strPath.empty()) return size ? sink(m_bytes.data(), static_cast<std::size_t>(size)) : 0;
  if (uint32_t rc = Flush()) return rc;
  std::vector<uint8_t> piece(kWindowBytes);
  for (uint64_t at = 0; at < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(piece.size(), size - at));
    std::fill(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n), 0);
    if (at < m_nFileEnd) {
      const std::size_t have = static_cast<std::size_t>(std::min<uint64_t>(n, m_nFileEnd - at));
      m_file.clear();
      m_file.seekg(static_cast<std::streamoff>(at));
      m_file.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(have));
      if (static_cast<std::size_t>(m_file.gcount()) != have) return m_nFailure = kErrWriteFile;
    }
    if (uint32_t rc = sink(piece.data(), n)) return rc;
    at += n;
  }
  return 0;
}

}  // namespace tavo32
