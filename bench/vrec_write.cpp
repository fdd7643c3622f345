// Sustained WRITE(10) of 4-block packets through the SCSI transport into an
// emulated 80-minute disc, as the backup engine's packet writer sends them
// (event completion, one request block per command). Goal: at least 100
// times a 52x recorder (about 780 MB/s), so that the emulated device never
// limits a backup.
//
//   bench_vrec_write --benchmark_min_time=3s
#include "platform/aspi.h"
#include "platform/byte_order.h"
#include "platform/emulated_recorder_setup.h"
#include "platform/test_support.h"
#include "vrec/disc.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using namespace platform;

uint8_t Send(const uint8_t* cdb, uint8_t len, uint8_t dir, uint8_t* data, uint32_t n) {
  SRB_ExecSCSICmd srb{};
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = 0;
  srb.SRB_Flags = dir | SRB_EVENT_NOTIFY;
  srb.SRB_BufLen = n;
  srb.SRB_BufPointer = data;
  srb.SRB_SenseLen = SENSE_LEN;
  srb.SRB_CDBLen = len;
  std::memcpy(srb.CDBByte, cdb, len);
  CEvent* e = CreateAutoResetEvent();
  srb.SRB_PostProc = e;
  SendASPI32Command(&srb);
  if (SrbStatus(srb) == SS_PENDING) WaitForEvent(e, 240000);
  CloseEvent(e);
  return SrbStatus(srb);
}

class CBench {
 public:
  CBench() {
    EmulatedRecorder r;
    r.name = "BENCH";
    r.identifier = "atapi";
    r.options.changer = m_env.MakeFolder("changer");
    m_changer = r.options.changer;
    OverrideEmulatedRecorders(std::vector<EmulatedRecorder>{r});
    NewDisc();
  }
  ~CBench() {
    OverrideEmulatedRecorders(std::nullopt);
    ResetTransport();
  }
  void NewDisc() {
    std::error_code ec;
    std::filesystem::remove(m_changer + "/b.vdisc", ec);
    std::string error;
    vrec::CDisc::Create(m_changer + "/b.vdisc", vrec::MediaKind::kCdR, vrec::kBlocks80Min, error);
    vrec::WriteTray(m_changer, vrec::TrayState{"b.vdisc", false});
    ResetTransport();
    m_nwa = 0;
    m_inRun = 0;
    // Variable packets, track mode 5, mode 1 blocks.
    uint8_t page[60] = {};
    page[8] = 0x05;
    page[9] = 0x32;
    page[11] = 0xC5;
    page[12] = 0x08;
    const uint8_t select[12] = {0x55, 0x10, 0, 0, 0, 0, 0, 0, sizeof page, 0, 0, 0};
    m_ok = Send(select, 12, SRB_DIR_OUT, page, sizeof page) == SS_COMP;
  }
  bool Ok() const { return m_ok; }
  // One 4-block packet at the next writable address; a packet run is closed
  // with SYNCHRONIZE CACHE every `runLength` packets (7 link blocks follow).
  bool Packet(int runLength, std::vector<uint8_t>& buf) {
    if (m_nwa + 4 + 7 >= uint32_t(vrec::kBlocks80Min)) return false;
    uint8_t cdb[12] = {0x2A, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0};
    platform::PutBe32(cdb + 2, m_nwa);
    if (Send(cdb, 12, SRB_DIR_OUT, buf.data(), uint32_t(buf.size())) != SS_COMP) return false;
    m_nwa += 4;
    if (++m_inRun == runLength) {
      const uint8_t sync[12] = {0x35};
      Send(sync, 12, 0, nullptr, 0);
      m_nwa += 7;
      m_inRun = 0;
    }
    return true;
  }

 private:
  CTestEnvironment m_env;
  std::string m_changer;
  uint32_t m_nwa = 0;
  int m_inRun = 0;
  bool m_ok = false;
};

void BM_Write4BlockPackets(benchmark::State& state) {
  CBench bench;
  std::vector<uint8_t> buf(4 * 2048, 0x5A);
  const int runLength = int(state.range(0));
  int64_t bytes = 0;
  for (auto _ : state) {
    if (!bench.Packet(runLength, buf)) {
      state.PauseTiming();
      bench.NewDisc();
      if (!bench.Ok()) state.SkipWithError("the emulated recorder refused the write parameters");
      state.ResumeTiming();
      continue;
    }
    bytes += int64_t(buf.size());
  }
  state.SetBytesProcessed(bytes);
}
// Packet runs of 1 (every packet closed), 16 and 256 packets.
BENCHMARK(BM_Write4BlockPackets)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
