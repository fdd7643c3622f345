// Identification and the drive lists against emulated recorders and readers
// set to the identities of the model table's edge cases.
#include <gtest/gtest.h>

#include <string>

#include "drive_fixture.h"
#include "pelk32/drive_list.h"
#include "pelk32/model_table.h"

namespace pelk32 {
namespace {

using test::CDriveTest;
using test::CReaderDevice;
using test::MakeIdentity;

// Registers emulated recorders and readers with chosen INQUIRY identities, builds the writer and
// reader lists from them, and checks which list a drive enters and what its DRIVE_INFO says. Two
// parameterized tests take rows from tables: one holds identities at the edges of the model table,
// the other drives that match no row and are judged by the abilities they report. The remaining
// tests cover list order, rebuilding, probe addresses and drive letters. Adapters have to be
// registered before a list is built, and their order becomes the order of the list. Device picks
// which kind of emulated device an identity row sets up.
enum class Device { kRecorderAtapi, kRecorderScsi, kModernRecorder, kReaderAtapi, kReaderScsi, kDisk };

// One emulated device and what both lists must say of it. A row with inReaders false ends the test
// after the list sizes, so its later expected values are not compared.
struct IdentityCase {
  const char* label;
  Device device;
  // Vendor and product are ignored for kModernRecorder, which brings its own identity.
  const char* vendor;
  const char* product;
  bool inWriters;       // listed as a recorder
  bool inReaders;       // listed among all drives
  // In these rows a recorder gets 1 on ATAPI and 2 on SCSI unless its model has a number of its
  // own, such as 103; readers get 1000 and above.
  uint16_t driveType;
  // Stays 0 for a reader. A recorder that matches no row gets kGenericBaseModel.
  uint16_t baseModel;
  // A recorder's vendor and product are joined with a blank, a reader's without one, as in
  // ACMECD-ROM CD-540E. A matched row supplies its own spelling, so MITSBISH becomes MITSUBISHI
  // and lower case input comes out in capitals.
  const char* name;
  uint8_t bcd;
};

// Neighbouring rows stand on either side of one decision. CRW9624S must give 57, not the 56 of the
// shorter CRW9624; CDU920S matches with three blanks after CD-R but not with two; Toshiba's ATAPI
// XM-6202B is BCD while XM-6702B is not; and on SCSI the XM-6400 already gets 2201 where the
// XM-5701TA gets 2200. MITSBISH is a short form because the INQUIRY vendor field holds eight
// bytes.
const IdentityCase kIdentityCases[] = {
    {"MitsbishMatchesMitsubishiRow", Device::kRecorderAtapi, "MITSBISH", "CDRW226A", true, true, 1, 53,
     "MITSUBISHI CDRW226A", 0},
    {"AnyVendorCrw9624SBeforeCrw9624", Device::kRecorderScsi, "NOBODY", "CRW9624S", true, true, 2, 57, "CRW9624S", 0},
    {"AnyVendorCrw9624", Device::kRecorderAtapi, "SOMEONE", "CRW9624", true, true, 1, 56, "CRW9624", 0},
    {"SonyProductWithThreeBlanks", Device::kRecorderScsi, "SONY", "CD-R   CDU920S", true, true, 103, 70,
     "SONY CD-R   CDU920S", 0},
    {"MatchIgnoresCase", Device::kRecorderAtapi, "sony", "cd-rw  crx140e", true, true, 1, 1070,
     "SONY CD-RW  CRX140E", 0},
    {"ModernRecorderIsGeneric", Device::kModernRecorder, "", "", true, true, 1, kGenericBaseModel,
     "ARVESTA VIRTUAL DVD-RW", 0},
    {"SonyWithTwoBlanksMatchesNothing", Device::kReaderAtapi, "SONY", "CD-R  CDU920S", false, true, 1000, 0,
     "SONYCD-R  CDU920S", 0},
    {"PlainReaderNeverRecorder", Device::kReaderAtapi, "ACME", "CD-ROM CD-540E", false, true, 1000, 0,
     "ACMECD-ROM CD-540E", 0},
    {"ToshibaOldCdRomIsBcd", Device::kReaderAtapi, "TOSHIBA", "CD-ROM XM-6202B", false, true, 1001, 0,
     "TOSHIBACD-ROM XM-6202B", 1},
    {"ToshibaDvdIsNotBcd", Device::kReaderAtapi, "TOSHIBA", "DVD-ROM SD-M1712", false, true, 1000, 0,
     "TOSHIBADVD-ROM SD-M1712", 0},
    {"ToshibaNewerCdRomIsNotBcd", Device::kReaderAtapi, "TOSHIBA", "CD-ROM XM-6702B", false, true, 1000, 0,
     "TOSHIBACD-ROM XM-6702B", 0},
    {"ToshibaScsiAtXm6400", Device::kReaderScsi, "TOSHIBA", "CD-ROM XM-6400", false, true, 2201, 0,
     "TOSHIBACD-ROM XM-6400", 0},
    {"ToshibaScsiBelowXm6400", Device::kReaderScsi, "TOSHIBA", "CD-ROM XM-5701TA", false, true, 2200, 0,
     "TOSHIBACD-ROM XM-5701TA", 0},
    {"PioneerAtapiIsBcd", Device::kReaderAtapi, "PIONEER", "DVD-ROM DVD-115", false, true, 1001, 0,
     "PIONEERDVD-ROM DVD-115", 1},
    {"PioneerScsi", Device::kReaderScsi, "PIONEER", "CD-ROM DR-U24X", false, true, 2002, 0,
     "PIONEERCD-ROM DR-U24X", 0},
    {"CreativeScsi", Device::kReaderScsi, "CREATIVE", "CD-ROM CDR4230", false, true, 2100, 0,
     "CREATIVECD-ROM CDR4230", 0},
    {"NecScsi", Device::kReaderScsi, "NEC", "CD-ROM DRIVE:464", false, true, 2110, 0, "NECCD-ROM DRIVE:464", 0},
    {"DiskIsNoCdDrive", Device::kDisk, "ACME", "HARD DISK", false, false, 0, 0, "", 0},
};

// WithParamInterface adds just the parameter, since CDriveTest already brings the gtest base class
// and TestWithParam would bring it a second time.
class IdentityTest : public CDriveTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(IdentityTest, ListsAndDescriptor) {
  const IdentityCase& c = GetParam();
  switch (c.device) {
    case Device::kRecorderAtapi:
    case Device::kRecorderScsi:
      UseRecorders({{"R0", MakeIdentity(c.vendor, c.product,
                                        c.device == Device::kRecorderScsi ? vrec::Bus::kScsi : vrec::Bus::kAtapi)}});
      break;
    case Device::kModernRecorder:
      UseRecorders({{"R0", vrec::ModernIdentity(), vrec::MediaKind::kCdRw}});
      break;
    default:
      // With no recorders registered the reader becomes adapter 0, as the address checks below
      // expect.
      UseRecorders({});
      // The third argument is INQUIRY byte 2, the fourth the peripheral device type: 5 is a CD
      // drive and 0 a disk, which neither list may take.
      platform::AddTestAdapter(std::make_shared<CReaderDevice>(c.vendor, c.product,
                                                               c.device == Device::kReaderScsi ? 2 : 0,
                                                               c.device == Device::kDisk ? 0 : 5),
                               "atapi");
  }
  CDriveList writers, readers;
  ASSERT_EQ(BuildCDWriterList(writers, true), 0u);
  ASSERT_EQ(BuildCDReaderList(readers, true), 0u);
  ASSERT_EQ(writers.size(), c.inWriters ? 1u : 0u);
  ASSERT_EQ(readers.size(), c.inReaders ? 1u : 0u);
  // A disk leaves the reader list empty, so readers[0] must not be touched.
  if (!c.inReaders) return;
  DRIVE_INFO info{};
  readers[0]->GetDriveInfo(&info);
  EXPECT_EQ(info.driveType, c.driveType);
  EXPECT_EQ(info.baseModel, c.baseModel);
  EXPECT_STREQ(info.name, c.name);
  EXPECT_EQ(info.bcdTrackNumbers, c.bcd);
  EXPECT_EQ(info.hostAdapter, 0);
  EXPECT_EQ(info.target, 0);
  EXPECT_EQ(info.lun, 0);
  // The flag belongs to the list and not to the drive: a recorder found through the reader list
  // still answers false.
  EXPECT_FALSE(readers[0]->InWriterList());
  if (c.inWriters) {
    EXPECT_TRUE(writers[0]->InWriterList());
    // The comparison covers the whole structure, padding included, so both descriptors must agree
    // in bytes that no field check would reach.
    EXPECT_EQ(std::memcmp(&writers[0]->Info(), &info, sizeof info), 0) << "both lists describe a drive alike";
  }
}

// The label becomes part of the test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(ModelTableEdges, IdentityTest, ::testing::ValuesIn(kIdentityCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A matched row fixes the speed masks, while revision and vendor specific text must come from this
// drive's own INQUIRY answer.
TEST_F(CDriveTest, TableRowTakesRevisionAndVendorBytesFromTheDrive) {
  vrec::Identity id = MakeIdentity("YAMAHA", "CRW8424S", vrec::Bus::kScsi);
  id.revision = "1.0j";
  id.vendorSpecific = "08/20/99";
  UseRecorders({{"R0", id}});
  CDriveList writers;
  ASSERT_EQ(BuildCDWriterList(writers, true), 0u);
  ASSERT_EQ(writers.size(), 1u);
  const DRIVE_INFO& info = writers[0]->Info();
  EXPECT_STREQ(info.vendor, "YAMAHA");
  EXPECT_STREQ(info.product, "CRW8424S");
  EXPECT_STREQ(info.revision, "1.0j");
  EXPECT_STREQ(info.vendorSpecific, "08/20/99");
  // Speeds are bit masks: 31 is 0x1F with the five lowest bits set, and 6 is binary 110, which
  // leaves out the lowest speed.
  EXPECT_EQ(info.cdrSpeeds, 31);
  EXPECT_EQ(info.cdrwSpeeds, 6);
}

TEST_F(CDriveTest, ListsFollowAdapterOrderAndKeepTheirDrivesUnlessRebuilt) {
  UseRecorders({{"First", MakeIdentity("RICOH", "CD-R/RW MP7080A")},
                {"Second", MakeIdentity("PLEXTOR", "CD-R   PX-W8432T")}});
  platform::AddTestAdapter(std::make_shared<CReaderDevice>("ACME", "CD-ROM CD-540E", 0), "atapi");
  CDriveList writers, readers;
  // A list that is still empty is built even with the rebuild flag off.
  ASSERT_EQ(BuildCDWriterList(writers, false), 0u);
  ASSERT_EQ(BuildCDReaderList(readers, false), 0u);
  ASSERT_EQ(writers.size(), 2u);
  ASSERT_EQ(readers.size(), 3u);
  EXPECT_EQ(writers[0]->Info().baseModel, 1050);
  EXPECT_EQ(writers[1]->Info().baseModel, 44);
  // The reader was added after two recorders, so its adapter number is 2.
  EXPECT_EQ(readers[2]->Info().hostAdapter, 2);
  EXPECT_EQ(readers[2]->Info().driveType, 1000);

  // Kept for comparing addresses before the forced rebuild. It must not be dereferenced or
  // compared afterwards, as the old drive may be gone and its address used again.
  const CDrive* kept = writers[0].get();
  ASSERT_EQ(BuildCDWriterList(writers, false), 0u);
  EXPECT_EQ(writers[0].get(), kept) << "a rebuild flag of 0 leaves a full list alone";
  ASSERT_EQ(BuildCDWriterList(writers, true), 0u);
  // Still two and not four: a forced rebuild replaces the entries instead of appending to them.
  EXPECT_EQ(writers.size(), 2u);
  FreeCDWriterList(writers);
  FreeCDReaderList(readers);
  EXPECT_TRUE(writers.empty());
  EXPECT_TRUE(readers.empty());
}

TEST_F(CDriveTest, NoAdaptersGivesEmptyLists) {
  UseRecorders({});
  CDriveList readers;
  // Finding nothing is a success with an empty list, not an error.
  ASSERT_EQ(BuildCDReaderList(readers, true), 0u);
  EXPECT_TRUE(readers.empty());
}

// Each adapter contributes targets 0 to 6, so three give 21 addresses and index 8 is adapter 1,
// target 1. Target 7 is by custom the SCSI host adapter's own ID.
TEST(ProbeAddresses, NeverTargetSevenNorLunsAboveZero) {
  const auto addresses = ProbeAddresses(3);
  ASSERT_EQ(addresses.size(), 21u);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    EXPECT_EQ(addresses[i].hostAdapter, i / 7);
    EXPECT_EQ(addresses[i].target, i % 7);
    EXPECT_EQ(addresses[i].lun, 0);
  }
  EXPECT_TRUE(ProbeAddresses(0).empty());
}

// A map entry names a recorder, regardless of case, or a SCSI address as adapter, target and LUN.
// Letters are reported in capitals and looked up in either case.
TEST_F(CDriveTest, DriveLetterComesFromTheDriveMap) {
  MapLetter('e', "recorder:second");
  MapLetter('R', "scsi:2:0:0");
  MapLetter('F', "/mnt/somewhere");
  UseRecorders({{"First", MakeIdentity("RICOH", "CD-R/RW MP7080A")},
                {"Second", MakeIdentity("RICOH", "CD-R/RW MP7080A")}});
  platform::AddTestAdapter(std::make_shared<CReaderDevice>("ACME", "CD-ROM CD-540E", 0), "atapi");
  CDriveList readers;
  ASSERT_EQ(BuildCDReaderList(readers, true), 0u);
  ASSERT_EQ(readers.size(), 3u);
  EXPECT_EQ(readers[0]->GetDriveLetter(), 0) << "no letter names the first recorder";
  EXPECT_EQ(readers[1]->GetDriveLetter(), 'E');
  EXPECT_EQ(readers[2]->GetDriveLetter(), 'R');
  EXPECT_EQ(FindDriveByLetter(readers, 'e'), readers[1].get());
  // F is mapped, but to a path that names none of the drives, so the lookup gives null.
  EXPECT_EQ(FindDriveByLetter(readers, 'F'), nullptr);
}

}  // namespace
}  // namespace pelk32

namespace pelk32 {
namespace {

// Drives that match no row: recorders when the capabilities page or GET
// CONFIGURATION says they write, with speeds from the page.
struct GenericCase {
  const char* label;
  uint8_t version;  // INQUIRY byte 2
  test::DriveAnswers answers;
  bool recorder;
  uint16_t driveType;
  // Speed masks: 0x07 reaches 4x and 0x1F reaches 8x. Faster drives get no further bits.
  uint8_t rewriter, cdrSpeeds, cdrwSpeeds;
};

// The page reports speed in kB/s at about 176 for 1x, so 706 is 4x and gives 0x07, while 2822 is
// 16x and gives 0x1F. In the descriptor row the maximum of 352 is just 2x, yet the entry 1412
// raises the mask to 0x1F. The configuration rows carry no speed and get the full mask. There,
// feature 0x002D or 0x002E makes a recorder, and profile 0x000A makes it a rewriter.
const GenericCase kGenericCases[] = {
    {"PageWritesBothAt16x", 0, {0x03, 2822}, true, 1, 1, 0x1F, 0x1E},
    {"PageWritesCdrAt4x", 0, {0x01, 706}, true, 1, 0, 0x07, 0x00},
    {"PageSpeedDescriptorsCount", 0, {0x03, 352, {706, 1412}}, true, 1, 1, 0x1F, 0x1E},
    {"ScsiTwoDeviceIsScsiRecorder", 2, {0x03, 1412}, true, 2, 1, 0x1F, 0x1E},
    {"ConfigurationTaoAndCdRwProfile", 0, {0, 0, {}, {0x002D}, {0x0008, 0x0009, 0x000A}}, true, 1, 1, 0x1F, 0x1E},
    {"ConfigurationMasteringCdrOnly", 0, {0, 0, {}, {0x002E}, {0x0008, 0x0009}}, true, 1, 0, 0x1F, 0x00},
    {"ConfigurationReadOnly", 0, {0, 0, {}, {0x001E}, {0x0008}}, false, 1000, 0, 0, 0},
    {"NothingSaysWrite", 0, {}, false, 1000, 0, 0, 0},
};

class GenericRecorderTest : public test::CDriveTest, public ::testing::WithParamInterface<GenericCase> {};

TEST_P(GenericRecorderTest, OfferedOnlyWhenItWrites) {
  const GenericCase& c = GetParam();
  UseRecorders({});
  platform::AddTestAdapter(std::make_shared<test::CReaderDevice>("HL-DT-ST", "DVDRAM GH24NSD1", c.version, 5,
                                                                 c.answers),
                           "atapi");
  CDriveList writers, readers;
  ASSERT_EQ(BuildCDWriterList(writers, true), 0u);
  ASSERT_EQ(BuildCDReaderList(readers, true), 0u);
  ASSERT_EQ(writers.size(), c.recorder ? 1u : 0u);
  ASSERT_EQ(readers.size(), 1u);
  const DRIVE_INFO& info = readers[0]->Info();
  EXPECT_EQ(info.driveType, c.driveType);
  EXPECT_EQ(info.rewriter, c.rewriter);
  EXPECT_EQ(info.cdrSpeeds, c.cdrSpeeds);
  EXPECT_EQ(info.cdrwSpeeds, c.cdrwSpeeds);
  // A generic recorder's name has the blank between vendor and product; the same identity without
  // write ability is named like a plain reader.
  if (c.recorder) {
    EXPECT_EQ(info.baseModel, kGenericBaseModel);
    EXPECT_STREQ(info.name, "HL-DT-ST DVDRAM GH24NSD1");
    EXPECT_EQ(info.sessionAtOnce, 1);
    EXPECT_EQ(info.useWrite10, 1);
  } else {
    EXPECT_EQ(info.baseModel, 0);
    EXPECT_STREQ(info.name, "HL-DT-STDVDRAM GH24NSD1");
  }
}

INSTANTIATE_TEST_SUITE_P(Modern, GenericRecorderTest, ::testing::ValuesIn(kGenericCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pelk32
