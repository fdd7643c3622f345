// MODE SENSE/SELECT (6) and (10) with the pages a recorder keeps (MMC: 01h
// read/write error recovery, 05h write parameters, 08h caching, 2Ah
// capabilities and mechanical status), and SET CD SPEED.
#include "recorder_impl.h"

#include <algorithm>

namespace vrec {
namespace {

constexpr uint32_t k1x = 176;  // kB/s of a 1x CD
// All speeds are kept in kB/s, so the limits are multiples of 1x: 32 * 176 = 5632 for reading, 8 *
// 176 = 1408 for writing CD-R and 4 * 176 = 704 for CD-RW.
constexpr uint32_t kMaxRead = 32 * k1x;
constexpr uint32_t kMaxWrite = 8 * k1x;
constexpr uint32_t kMaxRewrite = 4 * k1x;

bool KnownBlockLength(uint32_t v) {
  switch (v) {
    case 2048: case 2056: case 2324: case 2332: case 2336: case 2340: case 2352:
      return true;
    default:
      return false;
  }
}

// The highest supported speed not above `requested` (0FFFFh: the fastest).
uint32_t PickSpeed(uint32_t requested, uint32_t max, std::initializer_list<uint32_t> multipliers) {
  if (requested >= 0xFFFF) return max;
  // A request below 1x still gets 1x instead of an error.
  uint32_t best = k1x;
  for (uint32_t m : multipliers) {
    // Both bounds must hold. With max 1408 a request of 1000 gives 704 (4x), since 8x is above the
    // request. With max 704 a request of 1408 also gives 704.
    if (m * k1x <= requested && m * k1x <= max) best = std::max(best, m * k1x);
  }
  return best;
}

}  // namespace

// Pages are gathered before the header is built, because an unknown page code must fail first and
// the header needs the final length. Works without a disc: the medium type then tells the host
// why.
void CRecorder::Impl::ModeSense(bool ten) {
  const uint8_t* cdb = cmd->cdb;
  if (!ten && options.identity.bus == Bus::kAtapi) {  // ATAPI units have only the 10-byte forms
    Fail(sense::kInvalidOpcode);
    return;
  }
  const bool dbd = cdb[1] & 0x08;
  const uint8_t control = cdb[2] >> 6;
  const uint8_t code = cdb[2] & 0x3F;
  const uint32_t alloc = ten ? Be16(cdb + 7) : cdb[4];
  if (control == 3) {
    Fail(sense::kSavingNotSupported);
    return;
  }
  const auto pageBytes = [&](uint8_t page) -> std::vector<uint8_t> {
    std::vector<uint8_t> p;
    switch (page) {
      case 0x01: p.assign(page01.begin(), page01.end()); break;
      // The array has room for the longest page, and its own length byte says how much is in use.
      // ModeSelect accepts 32h to 36h, which gives 52 to 56 bytes here.
      case 0x05: p.assign(page05.begin(), page05.begin() + 2 + page05[1]); break;
      case 0x08: p.assign(page08.begin(), page08.end()); break;
      case 0x2A: {
        p.assign(26, 0);
        p[0] = 0x2A;
        p[1] = 0x18;
        p[2] = 0x07;  // reads CD-R, CD-RW, method 2
        p[3] = 0x07;  // writes CD-R, CD-RW, test write
        p[4] = 0x70;  // multi-session, mode 2 form 1 and 2 (no audio play)
        p[5] = 0x03;  // CD-DA commands, accurate stream
        p[6] = uint8_t(0x29 | (prevent ? 0x02 : 0));  // tray loader, eject, lock (and its state)
        p[7] = 0x03;
        Put16(p.data() + 8, kMaxRead);
        Put16(p.data() + 10, 256);
        Put16(p.data() + 12, 2048);  // buffer, KB
        Put16(p.data() + 14, readSpeed);
        Put16(p.data() + 18, kMaxWrite);
        Put16(p.data() + 20, writeSpeed);
        break;
      }
      default: break;
    }
    if (p.empty() || control == 0) return p;
    if (control == 1) {  // changeable: a mask of the bits MODE SELECT may set
      std::fill(p.begin() + 2, p.end(), page == 0x2A ? 0 : 0xFF);
      // Page 08h replaces the FFh mask just filled in: bits 0 and 2 of byte 2 are all it reports
      // as changeable.
      if (page == 0x08) std::fill(p.begin() + 2, p.end(), 0), p[2] = 0x05;
    } else if (page == 0x05) {  // default
      // The other pages have no separate defaults, so page control 2 returns their current values.
      std::fill(p.begin() + 2, p.end(), 0);
      p[2] = 0x01;
      p[3] = 0x04;
      p[4] = 0x08;
      p[5] = 0x07;
      p[15] = 150;
    }
    return p;
  };
  std::vector<uint8_t> pages;
  for (uint8_t page : {0x01, 0x05, 0x08, 0x2A}) {
    if (code == 0x3F || code == page) {
      const auto p = pageBytes(page);
      pages.insert(pages.end(), p.begin(), p.end());
    }
  }
  if (pages.empty()) {
    Fail(sense::kInvalidField);
    return;
  }
  // The order matters: an open tray is reported even if a disc lies in it, and the disc pointer is
  // tested before it is used.
  uint8_t medium = tray.open ? 0x71 : !disc ? 0x70 : disc->Erasable() ? 0x20 : 0x10;
  const bool descriptor = !dbd && (options.identity.bus == Bus::kScsi || (ten && options.blockDescriptor10));
  std::vector<uint8_t> out(ten ? 8 : 4, 0);
  if (descriptor) {
    uint8_t bd[8] = {};
    Put32(bd + 4, blockLength);
    // The block length is a 24-bit field in bytes 5 to 7. Put32 from byte 4 places it there, and
    // byte 4 is reserved.
    bd[4] = 0;
    out.insert(out.end(), bd, bd + 8);
  }
  out.insert(out.end(), pages.begin(), pages.end());
  if (ten) {
    // The length leaves out its own two bytes: header 8, descriptor 8 and page 2Ah with 26 make
    // 42, reported as 40. It gives the full size even when the allocation length is shorter.
    Put16(out.data(), uint32_t(out.size() - 2));
    out[2] = medium;
    out[7] = descriptor ? 8 : 0;
  } else {
    out[0] = uint8_t(std::min<size_t>(out.size() - 1, 255));
    out[1] = medium;
    out[3] = descriptor ? 8 : 0;
  }
  Reply(out.data(), uint32_t(out.size()), alloc);
}

// Everything is parsed into copies and stored at the very end, so a bad page late in the list
// leaves all earlier settings untouched.
void CRecorder::Impl::ModeSelect(bool ten) {
  const uint8_t* cdb = cmd->cdb;
  if (!ten && options.identity.bus == Bus::kAtapi) {
    Fail(sense::kInvalidOpcode);
    return;
  }
  if (cdb[1] & 0x01) {  // saving pages is not supported
    Fail(sense::kInvalidField);
    return;
  }
  const uint32_t len = ten ? Be16(cdb + 7) : cdb[4];
  // An empty parameter list is a success that changes nothing.
  if (len == 0) return;
  if (len > cmd->dataLen || !cmd->data) {
    Fail(sense::kParamLength);
    return;
  }
  const uint8_t* d = cmd->data;
  const uint32_t header = ten ? 8 : 4;
  if (len < header) {
    Fail(sense::kParamLength);
    return;
  }
  const uint32_t bdl = ten ? Be16(d + 6) : d[3];
  if ((bdl != 0 && bdl != 8) || header + bdl > len) {
    // A descriptor of the wrong size is a bad value, while one of the right size that runs past
    // the list is a length error.
    Fail(bdl != 0 && bdl != 8 ? sense::kInvalidParam : sense::kParamLength);
    return;
  }
  uint32_t newBlock = blockLength;
  if (bdl == 8) {
    newBlock = Be24(d + header + 5);
    if (!KnownBlockLength(newBlock)) {
      Fail(sense::kInvalidParam);
      return;
    }
  }
  auto p05 = page05;
  auto p01 = page01;
  auto p08 = page08;
  uint32_t pos = header + bdl;
  while (pos < len) {
    if (pos + 2 > len || pos + 2 + d[pos + 1] > len) {
      Fail(sense::kParamLength);
      return;
    }
    const uint8_t code = d[pos] & 0x3F;
    const uint8_t plen = d[pos + 1];
    const uint8_t* p = d + pos;
    if (code == 0x05) {
      const uint8_t writeType = p[2] & 0x0F;
      const uint8_t blockType = p[4] & 0x0F;
      const uint8_t multi = p[3] >> 6;
      const bool knownBlock = blockType <= 3 || (blockType >= 8 && blockType <= 13);
      const bool knownFormat = p[8] == 0x00 || p[8] == 0x10 || p[8] == 0x20;
      if (plen < 0x32 || plen > 0x36 || writeType > 3 || !knownBlock || multi == 2 || !knownFormat ||
          (writeType == 0 && (p[3] & 0x20) && Be32(p + 10) == 0)) {
        Fail(sense::kInvalidParam);
        return;
      }
      // Clearing first keeps the tail of a longer, older page from surviving: after a 36h page, a
      // 32h page leaves the last four bytes zero.
      p05.fill(0);
      std::memcpy(p05.data(), p, 2 + plen);
      p05[0] = 0x05;
    } else if (code == 0x01 && plen == 0x0A) {
      std::memcpy(p01.data(), p, 12);
      p01[0] = 0x01;
    } else if (code == 0x08 && plen == 0x0A) {
      std::memcpy(p08.data(), p, 12);
      p08[0] = 0x08;
    } else {
      Fail(sense::kInvalidParam);
      return;
    }
    pos += 2 + plen;
  }
  page05 = p05;
  page01 = p01;
  page08 = p08;
  blockLength = newBlock;
}

void CRecorder::Impl::SetCdSpeed() {
  const uint8_t* cdb = cmd->cdb;
  readSpeed = PickSpeed(Be16(cdb + 2), kMaxRead, {1, 2, 4, 8, 16, 24, 32});
  // The disc in the tray sets the ceiling, so a request for 1408 with a CD-RW loaded stores 704.
  // Page 2Ah reports the stored speeds.
  const uint32_t maxWrite = disc && disc->Erasable() ? kMaxRewrite : kMaxWrite;
  writeSpeed = PickSpeed(Be16(cdb + 4), maxWrite, {1, 2, 4, 8});
}

}  // namespace vrec
