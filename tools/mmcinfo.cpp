// mmcinfo: prints what the MMC command library learns from each CD drive
// behind the transport: inquiry, capabilities, disc information and TOC.
//
//   mmcinfo [--adapter N] [--target T] [--type DRIVETYPE] [--output FILE]
//
// Without --adapter every host adapter and targets 0-6 are probed. The
// drive type defaults to 1 (MMC recorder, ATAPI) on an "atapi" adapter and
// 2 (MMC recorder, SCSI) elsewhere. Exit status 0 when a drive answered,
// 2 when none did, 64 for a bad command line.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/aspi.h"
#include "tesk32/mmc.h"

namespace {

using namespace tesk32;

// Inquiry fields have a fixed width and no terminating zero, hence the explicit length. A field of
// "RICOH" and three blanks comes back as "RICOH", and one of only blanks or zeros as an empty
// string.
std::string Text(const uint8_t* p, std::size_t n) {
  std::string s(reinterpret_cast<const char*>(p), n);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  // Runs after the trimming, or padding zeros would turn into question marks.
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  }
  return s;
}

class Report {
 public:
  // The file is borrowed: main() opens it and closes it.
  explicit Report(std::FILE* out) : m_out(out) {}
  template <typename... A>
  void Line(const char* format, A... args) {
    // The arguments reach fprintf() unchanged, so each must match its conversion and strings must
    // be passed as C strings.
    std::fprintf(m_out, format, args...);
    std::fputc('\n', m_out);
  }
  // Reads the sense out of the SRB, so it must be called before the next command reuses that SRB.
  void Failed(const char* what, const SRB& srb, uint32_t status) {
    Line("  %s: failed, status %u, sense %X/%02Xh/%02Xh", what, status, SenseKey(srb),
         SenseAsc(srb), SenseAscq(srb));
  }

 private:
  std::FILE* m_out;
};

const char* DiscStatusName(uint8_t s) {
  // Only the low two bits hold the status; the caller passes the whole byte. For example 12h, with
  // the erasable bit set, gives 2, "complete".
  switch (s & 3) {
    case 0: return "empty";
    case 1: return "incomplete";
    case 2: return "complete";
    default: return "other";
  }
}

// The three queries are independent: a failed one is reported and the next still runs.
void PrintCapabilities(Report& r, SRB& srb, const DRIVE_INFO& d) {
  DRIVE_SETTINGS s{};
  uint32_t status = ReadDriveSettings(srb, d, s);
  if (status != STATUS_OK) {
    r.Failed("Capabilities", srb, status);
  } else {
    // Byte 2 of the page holds the read abilities and byte 3 the write abilities, one bit each. A
    // byte 3 of 07h means CD-R, CD-RW and test write.
    r.Line("  Capabilities: reads CD-R %s, CD-RW %s; writes CD-R %s, CD-RW %s; test write %s",
           s.page[2] & 0x01 ? "yes" : "no", s.page[2] & 0x02 ? "yes" : "no",
           s.page[3] & 0x01 ? "yes" : "no", s.page[3] & 0x02 ? "yes" : "no",
           s.page[3] & 0x04 ? "yes" : "no");
    r.Line("  Speeds: read %ux (%u kB/s), write %ux, maximum write %u kB/s, block size %u",
           s.readSpeed, s.readSpeedKBs, s.writeSpeed, s.maxWriteKBs, s.blockSize);
  }
  uint8_t lowest = 0, highest = 0;
  status = MMC_CDR_GetCLVRecSpeed(srb, d, lowest, highest);
  if (status == STATUS_OK) r.Line("  Recording speeds: lowest %ux, highest %ux", lowest, highest);
  else r.Failed("Recording speeds", srb, status);
  uint32_t size = 0, freeBytes = 0;
  status = MMC_CDR_GetBufferCapacity(srb, d, size, freeBytes);
  if (status == STATUS_OK) r.Line("  Buffer: %u bytes, %u free", size, freeBytes);
  else r.Failed("Buffer", srb, status);
}

// Unlike the capabilities, this stops at the first failure, so the TOC is not requested once the
// disc information has failed.
void PrintDisc(Report& r, SRB& srb, const DRIVE_INFO& d) {
  MMC_DISC_TOC_INFO info;
  uint32_t status = MMC_CDR_GetDiscTocInfo(srb, d, info);
  if (status != STATUS_OK) {
    r.Failed("Disc", srb, status);
    return;
  }
  // Byte 2 carries the disc status in bits 0-1 and the erasable flag in bit 4.
  r.Line("  Disc: status %s, erasable %s, sessions %u, first track of last session %u",
         DiscStatusName(info.discInfo[2]), info.discInfo[2] & 0x10 ? "yes" : "no",
         info.discInfo[4], info.discInfo[5]);
  r.Line("  Sessions (TOC): first %u, last %u, first track of last %u starting at %u",
         info.firstSession, info.lastSession, info.firstTrackLastSession, info.lastSessionStart);
  r.Line("  Free blocks: %u", info.freeBlocks);
  r.Line("  Last block: %u", info.lastBlock);
  r.Line("  Lead-out: %u", info.leadOutStart);

  auto dst = std::make_unique<DISC_SESSION_TRACK_INFO>();
  uint32_t own = 0;
  status = MMC_CDR_GetDiscSessionTrackInfo(srb, d, *dst, nullptr, nullptr, &own, false);
  if (status != STATUS_OK) {
    r.Failed("TOC", srb, status);
    return;
  }
  r.Line("  Disc ID: %08X, kind %u, medium type %02Xh, written by this system: %s", dst->discId,
         dst->discKind, dst->mediumType, own ? "yes" : "no");
  for (uint32_t i = 0; i < dst->sessionEntries; ++i) {
    const DST_SESSION_ENTRY& s = dst->sessions[i];
    r.Line("  Session %u: tracks %u-%u, format %02Xh, lead-out %u", s.sessionNumber, s.firstTrack,
           s.lastTrack, s.discFormat, s.leadOut);
  }
  for (uint32_t i = 0; i < dst->trackEntries; ++i) {
    const DST_TRACK_ENTRY& t = dst->tracks[i];
    r.Line("  Track %u: start %u, length %u, control %u, mode %u, block size %u", t.trackNumber,
           t.start, t.length, t.control, t.dataMode, t.blockSize);
  }
  // FFFFFFFFh means that no further session can follow. Zero prints nothing, and another value is
  // the address where the next one begins.
  if (dst->nextProgramArea == 0xFFFFFFFFu) r.Line("  Next session: none");
  else if (dst->nextProgramArea) r.Line("  Next session: at %u", dst->nextProgramArea);
}

// Prints one device; false when nothing answered there.
bool PrintDevice(Report& r, uint8_t adapter, uint8_t target, int driveType) {
  // One SRB serves all commands to this device, and after a failure it also supplies the sense for
  // the report.
  SRB srb;
  // Covers the 36 standard bytes and the vendor-specific bytes 36-43. Zeroed, so that fields a
  // drive does not send print as empty.
  uint8_t inq[44] = {};
  if (MMC_CDR_Inquiry(srb, adapter, target, 0, inq, sizeof inq) != STATUS_OK) return false;
  // The low five bits are the device type; the upper three are the peripheral qualifier.
  const uint8_t peripheral = inq[0] & 0x1F;
  r.Line("Adapter %u target %u LUN 0", adapter, target);
  // The temporary strings live until the whole call has ended, so their c_str() pointers stay
  // valid while the line is printed.
  r.Line("  Inquiry: device type %u, vendor \"%s\", product \"%s\", revision \"%s\", vendor specific \"%s\"",
         peripheral, Text(inq + 8, 8).c_str(), Text(inq + 16, 16).c_str(),
         Text(inq + 32, 4).c_str(), Text(inq + 36, 8).c_str());
  // Type 4 is a write-once device and 5 a CD-ROM device. Another type still counts as an answer,
  // hence true.
  if (peripheral != 4 && peripheral != 5) {
    r.Line("  Not a CD drive");
    return true;
  }
  DRIVE_INFO d{};
  d.hostAdapter = adapter;
  d.target = target;
  // Zero or less means that no type was given; the adapter kind then picks ATAPI or SCSI.
  d.driveType = uint16_t(driveType > 0 ? driveType
                                       : (QueryAdapterKind(adapter).atapiPort ? DRIVE_MMC_ATAPI
                                                                              : DRIVE_MMC_SCSI));
  r.Line("  Drive type: %u", d.driveType);
  uint32_t status = MMC_CDR_TestUnitReady(srb, d);
  // Not fatal: a drive without a disc can still report its capabilities, and PrintDisc() reports
  // its own failures.
  if (status != STATUS_OK) r.Failed("Ready", srb, status);
  PrintCapabilities(r, srb, d);
  PrintDisc(r, srb, d);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Prints inquiry, capabilities, disc information and TOC of CD drives"};
  // -1 lies outside the accepted ranges and so stands for "no filter"; 0 is a valid adapter and
  // target number.
  int adapter = -1, target = -1, driveType = 0;
  std::string output;
  app.add_option("--adapter", adapter, "Host adapter number (default: all)")->check(CLI::Range(0, 255));
  app.add_option("--target", target, "Target id (default: 0-6)")->check(CLI::Range(0, 15));
  app.add_option("--type", driveType, "Drive type to assume (1, 2, 1000, 1001, 2002, 2003)");
  app.add_option("-o,--output", output, "Write the report to this file instead of stdout");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 64;
  }
  std::FILE* out = stdout;
  // fopen() runs only when a name was given; otherwise the report stays on stdout.
  if (!output.empty() && (out = std::fopen(output.c_str(), "w")) == nullptr) {
    std::fprintf(stderr, "mmcinfo: cannot write %s\n", output.c_str());
    return 2;
  }
  Report report(out);
  // The low byte is the number of adapters and the next byte the status: 0102h would mean two
  // adapters with status 01h.
  const uint32_t support = platform::GetASPI32SupportInfo();
  const unsigned adapters = support & 0xFF;
  // Only a warning: the scan still runs over the reported count, and with a count of 0 it ends in
  // "no drive answered" and exit status 2.
  if (((support >> 8) & 0xFF) != STATUS_OK) {
    std::fprintf(stderr, "mmcinfo: the SCSI transport is not ready (status %02Xh)\n",
                 (support >> 8) & 0xFF);
  }
  bool any = false;
  for (unsigned a = 0; a < adapters; ++a) {
    // A requested adapter at or above the count matches nothing, so the program ends with status
    // 2.
    if (adapter >= 0 && int(a) != adapter) continue;
    for (int t = 0; t <= 6; ++t) {
      if (target >= 0 && t != target) continue;
      // The call stands on the right of |= so that it runs for each selected target; a
      // short-circuiting || would stop the printing after the first answer.
      any |= PrintDevice(report, uint8_t(a), uint8_t(t), driveType);
    }
  }
  // Goes to stderr, which keeps the message out of the report.
  if (!any) std::fprintf(stderr, "mmcinfo: no drive answered\n");
  if (out != stdout) std::fclose(out);
  return any ? 0 : 2;
}
