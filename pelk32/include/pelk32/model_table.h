// The built-in table of recorder models. Each row has the DRIVE_INFO layout;
// a drive is identified by the first row whose vendor and product keys begin
// its INQUIRY vendor and product (compared without regard to case, over the
// key's length only; an empty vendor key matches every vendor). The table
// ends with a row whose product and name are empty.
//
// How the rows' flag bytes 80-99 are obtained is described in
// docs/model-table.md; the derivation lives in model_table.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tesk32/drive_info.h"

namespace pelk32 {

using tesk32::DRIVE_INFO;

// Number of model rows, not counting the terminating row.
inline constexpr std::size_t kModelRows = 342;

// The table: kModelRows rows followed by the terminating row.
const DRIVE_INFO* ModelTable();

// The first row matching an INQUIRY vendor (bytes 8-15) and product (bytes
// 16-31) as sent by the drive, blanks included; null when none matches.
const DRIVE_INFO* FindModelRow(std::string_view inquiryVendor, std::string_view inquiryProduct);

// Older recorders with their own command sets (drive types 100 to 105) are
// recognised but never commanded.
inline bool IsOlderRecorderType(uint16_t driveType) { return driveType >= 100 && driveType <= 105; }

}  // namespace pelk32
