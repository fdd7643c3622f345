// Copying a diskette into an image file, one cylinder (18 sectors on each of
// the 2 heads) at a time.
#include "orvo32/floppy.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>

#include "platform/diskette.h"

namespace orvo32 {
namespace {

// Removes the partial image unless the copy was completed.
class CPartialImage {
 public:
  explicit CPartialImage(std::string path) : m_path(std::move(path)) {}
  ~CPartialImage() {
    if (!m_bKept) std::remove(m_path.c_str());
  }
  const std::string& Path() const { return m_path; }
  void Keep() { m_bKept = true; }

 private:
  std::string m_path;
  bool m_bKept = false;
};

}  // namespace

// Writes to a .part file beside the target and renames it once complete, so a failed copy leaves
// no half-written image under the final name.
ErrorCode CFloppy::CopyFloppyImage(unsigned driveNumber, const std::string& imagePath) {
  m_szWhy.clear();
  if (driveNumber != 1 && driveNumber != 2) {
    m_szWhy = "drive number " + std::to_string(driveNumber) + " is not a diskette drive";
    return kErrOpenFile;
  }
  // Drive 1 gives A, drive 2 gives B.
  const char letter = static_cast<char>('A' + driveNumber - 1);
  platform::DisketteDrive drive;
  if (!platform::GetDisketteDrive(letter, drive, &m_szWhy)) return kErrOpenFile;
  platform::CDisketteMedium medium;
  switch (medium.Open(drive, &m_szWhy)) {
    case platform::MediumStatus::kOk: break;
    case platform::MediumStatus::kWrongSize: return kErrDeviceIo;
    default: return kErrOpenFile;
  }

  std::unique_ptr<uint8_t[]> cylinder(new (std::nothrow) uint8_t[platform::kDisketteCylinderBytes]);
  if (!cylinder) return kErrNoMemory;
  // Declared before the stream, so on an early return the stream is closed first and the partial
  // file removed after it.
  CPartialImage partial(imagePath + ".part");
  std::ofstream out(partial.Path(), std::ios::binary | std::ios::trunc);
  if (!out) {
    m_szWhy = "cannot create " + imagePath;
    return kErrOpenFile;
  }
  for (uint64_t at = 0; at < medium.Size(); at += platform::kDisketteCylinderBytes) {
    std::size_t got = 0;
    // A read that succeeds but delivers nothing counts as a failure too, rather than leaving a gap
    // in the image.
    if (medium.Read(at, cylinder.get(), platform::kDisketteCylinderBytes, got) != platform::MediumStatus::kOk ||
        got == 0) {
      m_szWhy = "cannot read " + drive.path + " at byte " + std::to_string(at);
      return kErrReadFile;
    }
    out.write(reinterpret_cast<const char*>(cylinder.get()), static_cast<std::streamsize>(got));
    if (!out) {
      m_szWhy = "cannot write " + imagePath;
      return kErrWriteFile;
    }
  }
  out.close();
  std::error_code ec;
  // Closing flushes the last buffered bytes, so a full disk may show only now. The rename runs
  // only if that went well.
  if (out.fail() || (std::filesystem::rename(partial.Path(), imagePath, ec), ec)) {
    m_szWhy = "cannot write " + imagePath;
    return kErrWriteFile;
  }
  // Only after the rename; until then the destructor still removes the partial file.
  partial.Keep();
  return kOk;
}

}  // namespace orvo32
