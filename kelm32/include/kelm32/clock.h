// The scheduler's clock. Every rule of the scheduler asks the clock it was
// given for the time, so tests run whole days in milliseconds with a clock
// they set, and the program uses the system's.
#pragma once

#include <cstdint>

namespace kelm32 {

class IClock {
 public:
  virtual ~IClock() = default;
  // Seconds since 1970-01-01 00:00 UTC.
  virtual int64_t Now() = 0;
};

class CSystemClock : public IClock {
 public:
  int64_t Now() override;
};

// A clock that shows what it was set to (tests, and the test start-up option
// of the program).
class CFixedClock : public IClock {
 public:
  explicit CFixedClock(int64_t now = 0) : m_nNow(now) {}
  int64_t Now() override { return m_nNow; }
  void Set(int64_t now) { m_nNow = now; }
  void Advance(int64_t seconds) { m_nNow += seconds; }

 private:
  int64_t m_nNow;
};

}  // namespace kelm32
