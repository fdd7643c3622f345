// The model table: order and keys, the rows with measured bytes, and the
// derivation rules of the other rows' flag bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "model_sheets.h"
#include "pelk32/model_table.h"

namespace pelk32 {
namespace {

const DRIVE_INFO& Row(const char* vendor, const char* product) {
  for (std::size_t i = 0; i < kModelRows; ++i) {
    const DRIVE_INFO& r = ModelTable()[i];
    if (std::strcmp(r.vendor, vendor) == 0 && std::strcmp(r.product, product) == 0) return r;
  }
  ADD_FAILURE() << "no row " << vendor << " / " << product;
  return ModelTable()[kModelRows];
}

TEST(ModelTable, OrderEndsAndEmptyFields) {
  const DRIVE_INFO* t = ModelTable();
  EXPECT_STREQ(t[0].vendor, "ATAPI");
  EXPECT_STREQ(t[0].product, "CD-R/RW CRW6206A");
  EXPECT_STREQ(t[kModelRows - 1].vendor, "YAMAHA");
  EXPECT_STREQ(t[kModelRows - 1].product, "CRW8424S");
  EXPECT_EQ(t[kModelRows].product[0], '\0');
  EXPECT_EQ(t[kModelRows].name[0], '\0');
  int olderFlag81 = 0;
  for (std::size_t i = 0; i < kModelRows; ++i) {
    const DRIVE_INFO& r = t[i];
    SCOPED_TRACE(std::string(r.vendor) + " / " + r.product);
    EXPECT_NE(r.product[0], '\0');
    EXPECT_NE(r.name[0], '\0');
    EXPECT_EQ(r.revision[0], '\0');
    EXPECT_EQ(r.vendorSpecific[0], '\0');
    EXPECT_EQ(r.hostAdapter | r.target | r.lun, 0);
    EXPECT_EQ(r.tableFlag80, 1);
    EXPECT_EQ(r.tableFlag85, 1);
    EXPECT_EQ(r.bcdTrackNumbers, 0);
    EXPECT_EQ(r.reserved92[0] | r.reserved92[1] | r.reserved92[2] | r.reserved96[0] | r.reserved96[1] |
                  r.reserved96[2], 0);
    EXPECT_NE(r.cdrSpeeds, 0);
    EXPECT_EQ(r.cdrwSpeeds != 0, r.rewriter != 0) << "only rewriters have CD-RW speeds";
    if (r.driveType == tesk32::DRIVE_MMC_SCSI) {
      EXPECT_EQ(r.useWrite10, 0) << "SCSI models send 10-byte CDBs";
    }
    olderFlag81 += r.tableFlag81;
  }
  EXPECT_EQ(olderFlag81, 18);
}

// Keys that appear several times in the table stay in place: the first of
// equal rows is the one found.
TEST(ModelTable, KeysInTableOrder) {
  const DRIVE_INFO* t = ModelTable();
  const struct {
    std::size_t index;
    const char* vendor;
    const char* product;
    uint16_t type, base;
  } rows[] = {
      {18, "", "ARW4420S", 2, 55},        {26, "ACER", "CR-1420C", 102, 50},
      {42, "", "CRW9624S", 2, 57},        {43, "", "CRW9624", 1, 56},
      {kModelRows - 1, "YAMAHA", "CRW8424S", 2, 117},
  };
  for (const auto& r : rows) {
    EXPECT_STREQ(t[r.index].vendor, r.vendor) << r.index;
    EXPECT_STREQ(t[r.index].product, r.product) << r.index;
    EXPECT_EQ(t[r.index].driveType, r.type) << r.index;
    EXPECT_EQ(t[r.index].baseModel, r.base) << r.index;
  }
  // Inner and leading blanks are part of the keys.
  EXPECT_EQ(Row("SONY", "CD-R   CDU920S").baseModel, 70);
  EXPECT_EQ(Row("Traxdata", " CDRW2260+").baseModel, 35);
}

// The speed bits of the table: 1x, 2x, 4x, 6x and 8x from bit 0 up.
uint8_t SpeedMask(const std::vector<int>& speeds) {
  uint8_t mask = 0;
  for (int x : speeds) {
    switch (x) {
      case 1: mask |= 0x01; break;
      case 2: mask |= 0x02; break;
      case 4: mask |= 0x04; break;
      case 6: mask |= 0x08; break;
      case 8: mask |= 0x10; break;
      default: ADD_FAILURE() << "no speed bit for " << x << "x";
    }
  }
  return mask;
}

// Measured rows say what the drives do, as their sheets state it.
TEST(ModelTable, MeasuredRowsKeepTheirBytes) {
  for (const test::ModelSheet& m : test::ModelSheets()) {
    const DRIVE_INFO& r = Row(m.vendor, m.product);
    SCOPED_TRACE(m.product);
    EXPECT_EQ(r.cdrSpeeds, SpeedMask(m.cdrWriteSpeeds));
    EXPECT_EQ(r.cdrwSpeeds, SpeedMask(m.cdrwWriteSpeeds));
    EXPECT_EQ(r.rewriter, m.cdrwWriteSpeeds.empty() ? 0 : 1);
    EXPECT_EQ(r.sessionAtOnce, m.sessionAtOnce ? 1 : 0);
    EXPECT_EQ(r.rawDiscAtOnce, m.rawDiscAtOnce ? 1 : 0);
    EXPECT_EQ(r.readCodes, m.readsMcnAndIsrc ? 1 : 0);
    EXPECT_EQ(r.useWrite10, m.write10 ? 1 : 0);
    EXPECT_EQ(r.tableFlag81, m.olderFlag);
    EXPECT_EQ((std::array<uint8_t, 3>{r.capabilityFlags[0], r.capabilityFlags[1], r.capabilityFlags[2]}),
              m.firmwareBytes);
    // The bytes every row shares.
    EXPECT_EQ(r.tableFlag80, 1);
    EXPECT_EQ(r.tableFlag85, 1);
    EXPECT_EQ(r.bcdTrackNumbers, 0);
    EXPECT_EQ(r.reserved92[0] | r.reserved92[1] | r.reserved92[2] | r.reserved96[0] | r.reserved96[1] |
                  r.reserved96[2], 0);
  }
}

TEST(ModelTable, DisplayNames) {
  EXPECT_STREQ(Row("MITSBISH", "CDRW226A").name, "MITSUBISHI CDRW226A");
  EXPECT_STREQ(Row("YAMAHA", "CRW8424S").name, "YAMAHA CRW8424S");
  EXPECT_STREQ(Row("SONY", "CD-R   CDU920S").name, "SONY CD-R   CDU920S");
  EXPECT_STREQ(Row("", "CRW9624").name, "CRW9624");
  // The any-vendor row in the Memorex block carries the maker's name.
  int memorexNamed = 0;
  for (std::size_t i = 0; i < kModelRows; ++i)
    if (std::strcmp(ModelTable()[i].name, "Memorex CDRW/DVD 6424-4") == 0 && ModelTable()[i].vendor[0] == '\0')
      ++memorexNamed;
  EXPECT_EQ(memorexNamed, 1);
}

// Rows without measured bytes: rewriter and speed masks from the names and
// the family (base model), flags from the family's measured row or the
// generation's defaults.
TEST(ModelTable, DerivedFlagBytes) {
  const struct {
    const char* vendor;
    const char* product;
    uint8_t rewriter, cdr, cdrw, rawDao, sao, write10, readCodes;
  } cases[] = {
      // "AxBxC" names: CD-R up to A, CD-RW from 2x up to B.
      {"ATAPI", "CD-R/RW 4X4X32", 1, 0x07, 0x06, 0, 1, 0, 1},
      {"ATAPI", "CD-R/RW 8X4X32", 1, 0x1F, 0x06, 0, 1, 0, 1},
      {"IDE-CD", "R/RW 2x2x24", 1, 0x03, 0x02, 0, 1, 0, 1},
      // The family of the measured CRW6206A (base 35) shares its firmware flags.
      {"ATAPI", "CD-R/RW 2X2X6", 1, 0x03, 0x02, 1, 0, 1, 0},
      {"PHILIPS", "CDD3610 CD-R/RW", 1, 0x03, 0x02, 1, 0, 1, 0},
      // No speeds in the name: what every named member of the family writes.
      {"ATAPI", "CD-R/RW CRW4432A", 1, 0x07, 0x06, 0, 1, 0, 1},
      {"HP", "CD-Writer+ 9100", 1, 0x17, 0x06, 0, 1, 0, 1},
      // A CD-R writer whose family has no rewriter.
      {"PLEXTOR", "CD-R   PX-R412C", 0, 0x03, 0x00, 0, 1, 0, 1},
      // A family member named CD-RW makes the family rewriters.
      {"PLEXTOR", "CD-R   PX-W8432T", 1, 0x03, 0x02, 0, 1, 0, 1},
      // Older recorders: no session-at-once, own command set; the CD-R50S
      // takes 4x from its family's "RCD 4X4" and "CDVR4X4".
      {"TEAC", "CD-R50S", 0, 0x07, 0x00, 0, 0, 0, 1},
      {"MITSBISH", "CDVR4X4", 0, 0x07, 0x00, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    const DRIVE_INFO& r = Row(c.vendor, c.product);
    SCOPED_TRACE(c.product);
    EXPECT_EQ(r.rewriter, c.rewriter);
    EXPECT_EQ(r.cdrSpeeds, c.cdr);
    EXPECT_EQ(r.cdrwSpeeds, c.cdrw);
    EXPECT_EQ(r.rawDiscAtOnce, c.rawDao);
    EXPECT_EQ(r.sessionAtOnce, c.sao);
    EXPECT_EQ(r.useWrite10, c.write10);
    EXPECT_EQ(r.readCodes, c.readCodes);
  }
}

TEST(ModelTable, LookupByPrefixWithoutCase) {
  const struct {
    const char* vendor;  // as INQUIRY sends them, blank padded
    const char* product;
    const char* rowVendor;
    const char* rowProduct;  // null: no row
  } cases[] = {
      {"MITSBISH", "CDRW226A        ", "MITSBISH", "CDRW226A"},
      {"mitsbish", "cdrw226a        ", "MITSBISH", "CDRW226A"},
      {"ANYONE  ", "CRW9624S        ", "", "CRW9624S"},
      {"ANYONE  ", "CRW9624 S       ", "", "CRW9624"},
      {"SONY    ", "CD-R   CDU920S  ", "SONY", "CD-R   CDU920S"},
      {"SONY    ", "CD-R  CDU920S   ", "", nullptr},
      {"YAMAHA  ", "CRW8424SX       ", "YAMAHA", "CRW8424S"},
      {"YAMAHA  ", "CRW842          ", "", nullptr},
      {"HL-DT-ST", "DVDRAM GH24NSD1 ", "", nullptr},
  };
  for (const auto& c : cases) {
    const DRIVE_INFO* row = FindModelRow(c.vendor, c.product);
    SCOPED_TRACE(std::string(c.vendor) + "|" + c.product);
    if (!c.rowProduct) {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->vendor, c.rowVendor);
    EXPECT_STREQ(row->product, c.rowProduct);
  }
}

}  // namespace
}  // namespace pelk32
