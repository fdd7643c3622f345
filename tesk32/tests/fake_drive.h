// A scripted SCSI device behind a test adapter: records every CDB it gets
// and answers from per-opcode queues (then a per-opcode default).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/aspi.h"
#include "tesk32/drive_info.h"

namespace tesk32::testing {

// One scripted answer. The defaults describe a command that succeeds and returns no data, which is
// also what FakeDrive::Execute sends when neither a queue nor a default covers the opcode. The
// three sense fields reach the caller only when status is SS_ERR.
struct Reply {
  uint8_t status = platform::SS_COMP;
  uint8_t key = 0, asc = 0, ascq = 0;
  uint8_t hostStatus = platform::HASTAT_OK;
  std::vector<uint8_t> data;  // copied into a data-in buffer

  static Reply Ok(std::vector<uint8_t> d = {}) { Reply r; r.data = std::move(d); return r; }
  static Reply Sense(uint8_t k, uint8_t a, uint8_t q = 0) {
    Reply r;
    r.status = platform::SS_ERR;
    r.key = k;
    r.asc = a;
    r.ascq = q;
    return r;
  }
  // The exchange keeps SS_PENDING when Execute returns and nothing completes it later, so the
  // caller has to run into its own time limit.
  static Reply Pending(uint8_t hostStatus = platform::HASTAT_OK) {
    Reply r;
    r.status = platform::SS_PENDING;
    r.hostStatus = hostStatus;
    return r;
  }
};

struct Sent {
  std::vector<uint8_t> cdb;  // cdbLen bytes
  int direction = 0;
  uint32_t length = 0;
  std::vector<uint8_t> out;  // data-out bytes
  uint8_t op() const { return cdb.empty() ? 0xFF : cdb[0]; }
};

class FakeDrive : public platform::IScsiDevice {
 public:
  // Logs the command before choosing an answer, so refused and pending attempts count as well. A
  // queued reply is used up by one command; once the queue is empty, the opcode falls back to its
  // default.
  void Execute(platform::ScsiExchange& x) override {
    std::lock_guard lock(m_mutex);
    Sent s;
    s.cdb.assign(x.cdb, x.cdb + x.cdbLen);
    s.direction = x.direction;
    s.length = x.dataLen;
    if (x.direction == platform::SRB_DIR_OUT && x.data) s.out.assign(x.data, x.data + x.dataLen);
    const uint8_t op = x.cdb[0];
    m_log.push_back(std::move(s));
    Reply r;
    auto q = m_queue.find(op);
    if (q != m_queue.end() && !q->second.empty()) {
      r = q->second.front();
      q->second.pop_front();
    } else if (auto d = m_default.find(op); d != m_default.end()) {
      r = d->second;
    }
    if (x.direction == platform::SRB_DIR_IN && x.data && !r.data.empty()) {
      // The smaller of the two sizes is copied: a long reply can't overrun the caller's buffer,
      // and a short one leaves the rest of it as it was.
      std::memcpy(x.data, r.data.data(), std::min<std::size_t>(x.dataLen, r.data.size()));
    }
    x.status = r.status;
    x.hostStatus = r.hostStatus;
    if (r.status == platform::SS_ERR) {
      // Check condition with fixed-format sense data: 0x70 marks a current error, and the
      // additional length of 10 makes 18 bytes in all, enough to cover the ASC and ASCQ at offsets
      // 12 and 13.
      x.targetStatus = 0x02;
      x.sense[0] = 0x70;
      x.sense[2] = r.key;
      x.sense[7] = 10;
      x.sense[12] = r.asc;
      x.sense[13] = r.ascq;
    }
  }

  void Queue(uint8_t op, Reply r) { std::lock_guard l(m_mutex); m_queue[op].push_back(std::move(r)); }
  // Takes no lock of its own, because Queue locks for each reply and a std::mutex can't be locked
  // twice by one thread.
  void QueueN(uint8_t op, int n, const Reply& r) { for (int i = 0; i < n; ++i) Queue(op, r); }
  void Default(uint8_t op, Reply r) { std::lock_guard l(m_mutex); m_default[op] = std::move(r); }

  std::vector<Sent> Log() { std::lock_guard l(m_mutex); return m_log; }
  // Filters the copy that Log returns, so the lock is already released here and the result stays
  // valid after ClearLog.
  std::vector<Sent> Sends(uint8_t op) {
    std::vector<Sent> out;
    for (auto& s : Log()) if (s.op() == op) out.push_back(s);
    return out;
  }
  int Count(uint8_t op) { return int(Sends(op).size()); }
  std::vector<uint8_t> Ops() {
    std::vector<uint8_t> ops;
    for (auto& s : Log()) ops.push_back(s.op());
    return ops;
  }
  // Drops only the record of commands; queued replies and defaults stay in force.
  void ClearLog() { std::lock_guard l(m_mutex); m_log.clear(); }

 private:
  std::mutex m_mutex;
  std::vector<Sent> m_log;
  std::map<uint8_t, std::deque<Reply>> m_queue;
  std::map<uint8_t, Reply> m_default;
};

// A drive descriptor for a new test adapter carrying `fake`.
inline DRIVE_INFO AttachFake(const std::shared_ptr<FakeDrive>& fake, uint16_t driveType,
                             const std::string& adapterId = "atapi", uint16_t baseModel = 1050) {
  DRIVE_INFO d{};
  d.hostAdapter = platform::AddTestAdapter(fake, adapterId);
  d.driveType = driveType;
  d.baseModel = baseModel;
  return d;
}

}  // namespace tesk32::testing

namespace tesk32::testing {

// No emulated recorders from the user's settings: every adapter a test
// uses is one it made itself.
class NoConfiguredRecorders : public ::testing::Environment {
 public:
  void SetUp() override;
};

}  // namespace tesk32::testing
