// An emulated recorder behind a test adapter of the real transport. Tests
// that want to watch or bend the command stream (log the operation codes,
// move the write address before a chosen write, refuse a speed) derive from
// CRecorderDevice and hand every exchange on with Forward(), which answers it
// as the transport's own emulated adapters do: status, target status and
// fixed-format sense, and a selection time-out once the unit lost its power.
#pragma once

#include <memory>

#include "platform/aspi.h"
#include "vrec/recorder.h"

namespace test_support {

class CRecorderDevice : public platform::IScsiDevice {
 public:
  explicit CRecorderDevice(std::shared_ptr<vrec::CRecorder> recorder);
  void Execute(platform::ScsiExchange& x) override { Forward(x); }
  vrec::CRecorder& Recorder() { return *m_recorder; }

 protected:
  // Runs the exchange on the recorder and fills in its outcome.
  void Forward(platform::ScsiExchange& x);
  // Completes the exchange with CHECK CONDITION and the given sense.
  static void Refuse(platform::ScsiExchange& x, uint8_t key, uint8_t asc, uint8_t ascq);

  std::shared_ptr<vrec::CRecorder> m_recorder;
};

}  // namespace test_support
