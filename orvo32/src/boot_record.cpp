// The El Torito structures of a bootable session (El Torito bootable CD-ROM
// format 1.0): the boot record volume descriptor (2.0), the boot catalog's
// validation and initial/default entries (2.1, 2.2), and the image, booted
// in 1.44 MB diskette emulation. The layout writer places them at S + 17,
// S + 21 and S + 22 of the session starting at S; the boot record and the
// catalog name those blocks of this session, so that a session that does not
// start at block 0 boots from its own catalog and image.
#include <cstring>
#include <fstream>
#include <new>

#include "orvo32/doc.h"
#include "platform/byte_order.h"

namespace orvo32 {
namespace {

constexpr uint32_t kCatalogOffset = 21;
constexpr uint32_t kImageOffset = 22;
constexpr std::size_t kReadChunk = 32768;

void FillBootRecord(std::vector<uint8_t>& b, uint32_t catalogLba) {
  b.assign(kBlockSize, 0);
  b[0] = 0;  // boot record
  std::memcpy(b.data() + 1, "CD001", 5);
  b[6] = 1;
  const char system[] = "EL TORITO SPECIFICATION";
  std::memcpy(b.data() + 7, system, sizeof system - 1);
  platform::PutLe32(b.data() + 71, catalogLba);
}

void FillCatalog(std::vector<uint8_t>& c, uint32_t imageLba) {
  c.assign(kBlockSize, 0);
  // Validation entry: header 1, platform 0 (80x86), key bytes 55h AAh; the
  // checksum makes the sixteen words sum to zero.
  c[0] = 1;
  c[1] = 0;
  c[30] = 0x55;
  c[31] = 0xAA;
  uint16_t sum = 0;
  for (std::size_t i = 0; i < 32; i += 2) sum = static_cast<uint16_t>(sum + platform::GetLe16(c.data() + i));
  platform::PutLe16(c.data() + 28, static_cast<uint16_t>(0x10000 - sum));
  // Initial/default entry: bootable, 1.44 MB diskette emulation, the
  // BIOS's default load segment, one virtual sector loaded.
  c[32] = 0x88;
  c[33] = 2;
  platform::PutLe16(c.data() + 34, 0);
  c[36] = 0;
  platform::PutLe16(c.data() + 38, 1);
  platform::PutLe32(c.data() + 40, imageLba);
}

}  // namespace

ErrorCode CORVO32Doc::PrepareBootStructures() {
  std::ifstream in(m_szBootImagePath, std::ios::binary);
  if (m_szBootImagePath.empty() || !in) return kErrOpenFile;
  try {
    m_BootImage.clear();
    std::vector<char> chunk(kReadChunk);
    while (in) {
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      m_BootImage.insert(m_BootImage.end(), chunk.begin(), chunk.begin() + in.gcount());
    }
    if (in.bad()) return kErrOpenFile;
    FillBootRecord(m_BootRecord, m_nSessionStart + kCatalogOffset);
    FillCatalog(m_BootCatalog, m_nSessionStart + kImageOffset);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  return kOk;
}

}  // namespace orvo32
