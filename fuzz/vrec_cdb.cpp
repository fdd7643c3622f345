// Random CDB sequences against the emulated recorder: it must never crash,
// and the disc it leaves must load again.
//
// Input: records of [cdb length 1..16][cdb][data length, 2 bytes big-endian]
// [direction: 0 none, 1 in, 2 out][data out bytes]; the first byte, when
// odd, makes the disc a CD-RW. Each record also moves the clock by 1 s.
#include "platform/byte_order.h"
#include "vrec/disc.h"
#include "vrec/recorder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string Folder() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "arvesta-fuzz-vrec-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string changer = Folder();
  const std::string path = changer + "/f.vdisc";
  std::error_code ec;
  std::filesystem::remove(path, ec);
  std::string error;
  const auto kind = (data[0] & 1) ? vrec::MediaKind::kCdRw : vrec::MediaKind::kCdR;
  if (!vrec::CDisc::Create(path, kind, 1200, error)) std::abort();
  vrec::WriteTray(changer, vrec::TrayState{"f.vdisc", false});
  {
    vrec::RecorderOptions options;
    options.changer = changer;
    options.identity.bus = (data[0] & 2) ? vrec::Bus::kScsi : vrec::Bus::kAtapi;
    options.identity.getConfiguration = data[0] & 4;
    options.autoFeed = data[0] & 8;
    vrec::CRecorder recorder(options);
    size_t pos = 1;
    uint32_t now = 0;
    std::vector<uint8_t> buffer;
    while (pos < size) {
      const uint8_t len = data[pos++];
      if (len == 0 || len > 16 || pos + len + 3 > size) break;
      const uint8_t* cdb = data + pos;
      pos += len;
      const uint32_t dataLen = platform::GetBe16(data + pos);
      const uint8_t dir = data[pos + 2] % 3;
      pos += 3;
      buffer.assign(dataLen, 0);
      if (dir == 2) {
        const size_t n = std::min<size_t>(dataLen, size - pos);
        std::copy(data + pos, data + pos + n, buffer.begin());
        pos += n;
      }
      vrec::Command c;
      c.cdb = cdb;
      c.cdbLen = len;
      c.direction = dir;
      c.data = buffer.empty() ? nullptr : buffer.data();
      c.dataLen = dataLen;
      c.nowMs = now;
      recorder.Execute(c);
      now += 1000 + c.busyMs;
      if (c.transferred > dataLen) std::abort();
    }
  }
  // Whatever the commands did, the disc (or the one auto-feed made) loads.
  for (const auto& name : vrec::ListDiscs(changer)) {
    if (!vrec::CDisc::Open(changer + "/" + name, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    if (name != "f.vdisc") std::filesystem::remove(changer + "/" + name, ec);
  }
  return 0;
}
