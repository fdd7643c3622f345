// Every test of the scheduler runs in the same fixed time zone.
#include <gtest/gtest.h>

#include "test_util.h"

namespace {
class CTimeZoneEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { kelm32::test::UseTestTimeZone(); }
};
const auto* const g_tz = ::testing::AddGlobalTestEnvironment(new CTimeZoneEnvironment);
}  // namespace
