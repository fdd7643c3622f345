// The erase estimate (full, quick on base models 105 to 107 and on others,
// the cap) and the drive label.
#include <gtest/gtest.h>

#include "tavo32/erase_disc.h"

namespace {

using namespace tavo32;

struct EstimateCase {
  bool full;
  uint16_t model;
  uint32_t speed;
  uint32_t freeBlocks, leadOut;
  uint32_t minutes;
};

class EraseEstimateTest : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(EraseEstimateTest, Minutes) {
  const auto& c = GetParam();
  pelk32::MMC_DISC_TOC_INFO toc{};
  toc.freeBlocks = c.freeBlocks;
  toc.leadOutStart = c.leadOut;
  EXPECT_EQ(EstimateEraseMinutes(c.full, c.model, c.speed, toc), c.minutes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EraseEstimateTest,
    ::testing::Values(EstimateCase{true, 79, 4, 0, 0, 20},             // (333,000 / 300) / 60 + 2
                      EstimateCase{true, 1, 1, 0, 0, 76},              // 76 at single speed (74 + 2 capped)
                      EstimateCase{true, 1, 0, 0, 0, 76},              // no speed reads as single
                      EstimateCase{false, 106, 2, 100000, 150000, 18},  // 150,000 / 150 / 60 + 2
                      EstimateCase{false, 105, 2, 333000, 150000, 2},   // a blank disc: nothing written
                      EstimateCase{false, 1, 1, 0, 0, 4},              // 2 x (2 / 1)
                      EstimateCase{false, 1, 2, 0, 0, 2},
                      EstimateCase{false, 1, 4, 0, 0, 1}));            // 2 x 0 becomes 1

}  // namespace
