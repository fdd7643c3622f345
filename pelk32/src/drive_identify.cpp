// Identifying a device: INQUIRY, the model table, the generic recorder for
// drives newer than the table, and the classification of readers.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "identify_internal.h"
#include "pelk32/drive.h"
#include "pelk32/drive_list.h"
#include "pelk32/model_table.h"

namespace pelk32 {
namespace {

// Turns a device's INQUIRY answer into the DRIVE_INFO record that the other CDrive operations work
// from. The probing constructor stores the address and calls Identify, which looks for a model row
// first, then probes for writing capabilities, and classifies what is left as a reader unless only
// writers are wanted. Where Identify returns early it has not set m_bValid to 1, and a list build
// keeps a drive only if it is valid.
constexpr uint32_t kInquiryLength = 44;

// Cuts at the first NUL before stripping blanks, so nothing after a NUL survives. "NEC" padded to
// eight bytes gives "NEC"; an all-blank field gives an empty string.
std::string Field(const uint8_t* inquiry, std::size_t from, std::size_t width) {
  std::string s(reinterpret_cast<const char*>(inquiry) + from, width);
  const auto nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

void CopyField(char* to, std::size_t width, std::string_view text) {
  // Text longer than width - 1 is cut so that the last byte stays NUL; width must be at least 1.
  std::memset(to, 0, width);
  std::memcpy(to, text.data(), std::min(text.size(), width - 1));
}

int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int x = std::toupper(static_cast<unsigned char>(a[i]));
    const int y = std::toupper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text begins the other, the shorter sorts first: "CD-ROM XM-6400" comes before the
  // same text with a suffix, so ClassifyReader counts the suffixed model as 6400 or later.
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool SameNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }

}  // namespace

uint16_t ClassifyReader(uint8_t inquiryVersion, std::string_view vendor, std::string_view product) {
  constexpr std::string_view kXm6400 = "CD-ROM XM-6400";
  const bool toshiba = SameNoCase(vendor, "TOSHIBA");
  if ((inquiryVersion & 0x07) == 2) {  // a SCSI-2 device
    if (SameNoCase(vendor, "CREATIVE") || SameNoCase(vendor, "MATSHITA")) return 2100;
    if (SameNoCase(vendor, "NEC")) return 2110;
    if (!toshiba) return tesk32::DRIVE_READER_SCSI;
    // The order is by character, not by a parsed model number: "CD-ROM XM-5701" sorts below and
    // gives 2200, while a product beginning with "DVD" sorts above and gives 2201.
    return CompareNoCase(product, kXm6400) >= 0 ? 2201 : 2200;
  }
  if (SameNoCase(vendor, "PIONEER") || SameNoCase(vendor, "SAMSUNG")) return tesk32::DRIVE_READER_ATAPI_BCD;
  if (!toshiba) return tesk32::DRIVE_READER_ATAPI;
  // Older Toshiba CD-ROM drives report track numbers in BCD; their DVD drives do not.
  const bool dvd = product.size() >= 3 && SameNoCase(product.substr(0, 3), "DVD");
  return !dvd && CompareNoCase(product, kXm6400) < 0 ? tesk32::DRIVE_READER_ATAPI_BCD
                                                      : tesk32::DRIVE_READER_ATAPI;
}

CDrive::CDrive(uint8_t hostAdapter, uint8_t target, uint8_t lun, bool writersOnly) {
  std::memset(&m_info, 0, sizeof m_info);
  m_info.hostAdapter = hostAdapter;
  m_info.target = target;
  m_info.lun = lun;
  Identify(writersOnly);
  // Changes before the drive was made are no reader's: nothing is mounted.
  AcknowledgeMediumChange();
}

void CDrive::Identify(bool writersOnly) {
  // Kept in locals because copying a model row overwrites all of m_info, the address included.
  const uint8_t ha = m_info.hostAdapter, target = m_info.target, lun = m_info.lun;
  uint8_t inquiry[kInquiryLength] = {};
  if (tesk32::MMC_CDR_Inquiry(m_request, ha, target, lun, inquiry, kInquiryLength) != tesk32::STATUS_OK) return;
  const uint8_t deviceType = inquiry[0];  // the whole byte: qualifier bits set means no unit here
  if (deviceType != 4 && deviceType != 5) return;

  const std::string_view rawVendor(reinterpret_cast<const char*>(inquiry + 8), 8);
  const std::string_view rawProduct(reinterpret_cast<const char*>(inquiry + 16), 16);
  const std::string revision(reinterpret_cast<const char*>(inquiry + 32), 4);
  // Bytes 36 to 43 are the last ones used, which is why kInquiryLength is 44.
  const std::string vendorSpecific(reinterpret_cast<const char*>(inquiry + 36), 8);

  if (const DRIVE_INFO* row = FindModelRow(rawVendor, rawProduct)) {
    m_info = *row;
    CopyField(m_info.revision, sizeof m_info.revision, revision);
    CopyField(m_info.vendorSpecific, sizeof m_info.vendorSpecific, vendorSpecific);
  } else {
    const std::string vendor = Field(inquiry, 8, 8);
    const std::string product = Field(inquiry, 16, 16);
    CopyField(m_info.vendor, sizeof m_info.vendor, vendor);
    CopyField(m_info.product, sizeof m_info.product, product);
    CopyField(m_info.revision, sizeof m_info.revision, Field(inquiry, 32, 4));
    CopyField(m_info.vendorSpecific, sizeof m_info.vendorSpecific, Field(inquiry, 36, 8));
    m_info.hostAdapter = ha;
    m_info.target = target;
    m_info.lun = lun;
    GenericCapabilities caps;
    if (ProbeWriteCapabilities(m_request, m_info, inquiry[2], caps)) {
      DescribeGenericRecorder(caps, inquiry[2], m_info);
    } else {
      // Leaves before m_bValid is set, so a plain reader does not enter a writer list. A table
      // match never gets here and is accepted in both modes.
      if (writersOnly) return;
      CopyField(m_info.name, sizeof m_info.name, vendor + product);  // no blank between them
      m_info.driveType = ClassifyReader(inquiry[2], vendor, product);
      m_info.bcdTrackNumbers = (m_info.driveType == tesk32::DRIVE_READER_ATAPI_BCD ||
                                m_info.driveType == tesk32::DRIVE_READER_SCSI_BCD) ? 1 : 0;
    }
  }
  m_info.hostAdapter = ha;
  m_info.target = target;
  m_info.lun = lun;
  m_bValid = 1;
  m_bInWriterList = writersOnly ? 1 : 0;
  // The lookup matches on adapter, target and LUN, so it must follow the three assignments that
  // restore them.
  m_nDriveLetter = FindDriveLetter(m_info);
}

}  // namespace pelk32
