/*
 * Translates each platform exchange into a recorder command, runs it synchronously and maps the
 * outcome back to transport status codes. Refuse() builds a failure without running the recorder,
 * so a refused command leaves the disc untouched.
 */
#include "test_support/recorder_device.h"

#include <cstring>

namespace test_support {

namespace {
constexpr uint8_t kCheckCondition = 0x02;       // SCSI status byte
constexpr uint8_t kSelectionTimeOut = 0x11;     // host adapter status
constexpr uint8_t kFixedSenseCurrent = 0x70;    // sense response code
constexpr uint8_t kAdditionalSenseLength = 10;  // bytes after byte 7
}  // namespace

CRecorderDevice::CRecorderDevice(std::shared_ptr<vrec::CRecorder> recorder) : m_recorder(std::move(recorder)) {}

void CRecorderDevice::Forward(platform::ScsiExchange& x) {
  vrec::Command c;
  c.cdb = x.cdb;
  c.cdbLen = x.cdbLen;
  c.direction = x.direction == platform::SRB_DIR_IN ? 1 : x.direction == platform::SRB_DIR_OUT ? 2 : 0;
  c.data = x.data;
  c.dataLen = x.dataLen;
  m_recorder->Execute(c);
  // Tested first: a dead unit gives no target status or sense, only the host adapter's time-out.
  if (c.deviceGone) {
    x.status = platform::SS_NO_DEVICE;
    x.hostStatus = kSelectionTimeOut;
    return;
  }
  if (c.checkCondition) {
    x.status = platform::SS_ERR;
    x.targetStatus = kCheckCondition;
    // Copies as much as x.sense holds, which must not exceed the 18 bytes of c.sense.
    std::memcpy(x.sense, c.sense, sizeof x.sense);
  } else {
    x.status = platform::SS_COMP;
  }
}

void CRecorderDevice::Refuse(platform::ScsiExchange& x, uint8_t key, uint8_t asc, uint8_t ascq) {
  x.status = platform::SS_ERR;
  x.targetStatus = kCheckCondition;
  std::memset(x.sense, 0, sizeof x.sense);
  x.sense[0] = kFixedSenseCurrent;
  x.sense[2] = key;
  // Ten bytes after byte 7 make 18 in all.
  x.sense[7] = kAdditionalSenseLength;
  x.sense[12] = asc;
  x.sense[13] = ascq;
}

}  // namespace test_support
