// The model table: the recorder rows in table order, and the one place that
// turns each row's keys, drive type and base model into its 100 bytes.
//
// Seven rows carry their flag bytes 80-99 as measured on the drives; every
// other row gets them from the rules of DeriveFlags (docs/model-table.md).
#include "pelk32/model_table.h"

#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace pelk32 {
namespace {

// One recorder as matched and described. Keys are compared as prefixes and the first matching row
// wins, so a product key that extends another, for example by a final S, has to stand before the
// shorter one to be found.
struct SourceRow {
  // An empty key matches every vendor, because a prefix of length zero always fits; such a row is
  // decided by its product key alone.
  const char* vendor;   // match key, may be empty
  // Runs of blanks count: a key with three blanks inside does not match a product reported with
  // one.
  const char* product;  // match key, inner blanks kept
  uint16_t driveType;
  // Groups rows into families: rows with the same number share rewriter status, measured flags and
  // speed masks, wherever they stand in the table.
  uint16_t baseModel;
  // Only for display, never for matching; it is set where the shown vendor should differ from the
  // key or be added to a row whose vendor key is empty.
  const char* name;     // null: vendor and product joined by one blank
};

// clang-format off
constexpr SourceRow kRows[] = {
    // ATAPI
    {"ATAPI", "CD-R/RW CRW6206A", 1, 35, nullptr},
    {"ATAPI", "CD-R/RW 2X2X6", 1, 35, nullptr},
    {"ATAPI", "CD-R/RW CRW6232A", 1, 36, nullptr},
    {"ATAPI", "CD-R/RW 2X2X32", 1, 36, nullptr},
    {"ATAPI", "CD-R/RW CRW4232A", 1, 36, nullptr},
    {"ATAPI", "CD-R/RW 4X2X32", 1, 36, nullptr},
    {"ATAPI", "CD-R/RW CRW4432A", 1, 38, nullptr},
    {"ATAPI", "CD-R/RW 4X4X32", 1, 38, nullptr},
    {"ATAPI", "CD-R/RW 4X2X30", 1, 36, nullptr},
    {"ATAPI", "CD-R/RW 4X4X30", 1, 38, nullptr},
    {"ATAPI", "CD-R/RW 2X2X24", 1, 36, nullptr},
    {"ATAPI", "CD-R/RW 4X4X24", 1, 38, nullptr},
    {"ATAPI", "CD-R/RW 6X4X30", 1, 38, nullptr},
    {"ATAPI", "CD-R/RW 6X4X32", 1, 38, nullptr},
    {"ATAPI", "CD-R/RW 8X4X24", 1, 39, nullptr},
    {"ATAPI", "CD-R/RW 8X4X30", 1, 39, nullptr},
    {"ATAPI", "CD-R/RW 8X4X32", 1, 39, nullptr},
    {"ATAPI", "CD-R/RW CRW8432A", 1, 39, nullptr},
    // any vendor
    {"", "ARW4420S", 2, 55, nullptr},
    {"", "ARW4420", 1, 54, nullptr},
    {"", "ARW4424P", 1, 37, nullptr},
    {"", "ARW4432P", 1, 38, nullptr},
    {"", "G44A24", 1, 37, nullptr},
    {"", "G44P24", 1, 37, nullptr},
    {"", "G44A32", 1, 38, nullptr},
    {"", "G44P32", 1, 38, nullptr},
    // ACER
    {"ACER", "CR-1420C", 102, 50, nullptr},
    // any vendor
    {"", "CRW622", 1, 53, nullptr},
    {"", "CRW620", 2, 51, nullptr},
    {"", "CRW9420S", 2, 55, nullptr},
    {"", "CRW9420", 1, 54, nullptr},
    {"", "4X IDE CD-RW", 1, 54, nullptr},
    {"", "4x4x20 IDE CD-RW", 1, 54, nullptr},
    {"", "4X4X20 IDE CD-RW", 1, 54, nullptr},
    {"", "4x4x20 SCSI CDRW", 2, 55, nullptr},
    {"", "4X4X20 SCSI CDRW", 2, 55, nullptr},
    {"", "CRS9420", 1, 54, nullptr},
    {"", "4X4X20 SLIM CDRW", 1, 54, nullptr},
    // Memorex
    {"Memorex", "CDRW-4420s", 2, 55, nullptr},
    {"Memorex", "CDRW4420S", 2, 55, nullptr},
    {"Memorex", "CDRW-4420", 1, 54, nullptr},
    {"Memorex", "CDRW4420", 1, 54, nullptr},
    // any vendor
    {"", "CRW9624S", 2, 57, nullptr},
    {"", "CRW9624", 1, 56, nullptr},
    {"", "6X4X24 SCSI CDRW", 2, 57, nullptr},
    {"", "6X4X24 IDE CD-RW", 1, 56, nullptr},
    {"", "CRS9624", 1, 56, nullptr},
    {"", "6X4X24 SLIM CDRW", 1, 56, nullptr},
    // Memorex
    {"Memorex", "CDRW6424S", 2, 57, nullptr},
    {"Memorex", "CDRW6424", 1, 56, nullptr},
    // maxell
    {"maxell", "MCD-RW64-24", 1, 56, nullptr},
    {"maxell", "MDVDRW6424", 1, 56, nullptr},
    // any vendor
    {"", "DRW4624", 1, 59, nullptr},
    {"", "DVD/RW 4X6X4X24", 1, 59, nullptr},
    {"", "CDRW/DVD 6424-4", 1, 59, nullptr},
    {"", "CRW8432", 1, 1050, nullptr},
    {"", "8X4X32 IDE CD-RW", 1, 1050, nullptr},
    // maxell
    {"maxell", "MCD-RW84-32", 1, 1050, nullptr},
    {"maxell", "MCDRW8X4X32", 1, 1050, nullptr},
    // MiniCDRW
    {"MiniCDRW", "XS4424", 1, 37, nullptr},
    {"MiniCDRW", "XS4432", 1, 38, nullptr},
    // BACKPACK
    {"BACKPACK", "CD-REWRITER-2A", 1, 53, nullptr},
    {"BACKPACK", "CD-REWRITER-4A", 1, 107, nullptr},
    {"BACKPACK", "CD-REWRITER-4B", 1, 23, nullptr},
    // OTI-975
    {"OTI-975", "SOCRATES", 1, 35, nullptr},
    // BTC
    {"BTC", "BCE 62IE", 1, 35, nullptr},
    {"BTC", "BCE324IE", 1, 38, nullptr},
    {"BTC", "BCE242IE", 1, 36, nullptr},
    {"BTC", "BCE424IE", 1, 38, nullptr},
    // ATAPI
    {"ATAPI", "2W24R", 1, 36, nullptr},
    {"ATAPI", "CD-Writer", 1, 38, nullptr},
    // Axtratec
    {"Axtratec", "CRD-RW1S", 2, 61, nullptr},
    // CDWrItER
    {"CDWrItER", "2W24R", 1, 36, nullptr},
    // CDWriter
    {"CDWriter", "2W24R", 1, 36, nullptr},
    {"CDWriter", "IDE2x2x24", 1, 36, nullptr},
    {"CDWriter", "IDE4x4x24", 1, 37, nullptr},
    {"CDWriter", "IDE4x4x32", 1, 38, nullptr},
    // CREATIVE
    {"CREATIVE", "CD-RW RW2024E", 1, 3, nullptr},
    {"CREATIVE", "CD-RW RW4224E", 1, 4, nullptr},
    {"CREATIVE", "CD-RW RW4424E", 1, 5, nullptr},
    {"CREATIVE", "CD-RW RW6424E", 1, 56, nullptr},
    {"CREATIVE", "CD-RW RW8432E", 1, 44, nullptr},
    // DELTA
    {"DELTA", "ODR-6121", 1, 90, nullptr},
    // any vendor
    {"", "OME-W141", 1, 54, nullptr},
    {"", "OIP-RW2004/B", 2, 55, nullptr},
    // Dysan
    {"Dysan", "CR-622", 1, 90, nullptr},
    {"Dysan", "CRW-1622", 1, 35, nullptr},
    {"Dysan", "CRW-426", 1, 105, nullptr},
    {"Dysan", "CRW-1426", 1, 107, nullptr},
    {"Dysan", "CRW-2216", 1, 108, nullptr},
    {"Dysan", "CRW-2216e", 1, 108, nullptr},
    {"Dysan", "CDRW-2216", 1, 108, nullptr},
    {"Dysan", "CRW-4216", 1, 110, nullptr},
    {"Dysan", "CRW-4216e", 1, 110, nullptr},
    {"Dysan", "CDRW-4216", 1, 110, nullptr},
    {"Dysan", "CDRW-4416", 1, 112, nullptr},
    {"Dysan", "CDRW-2224", 1, 36, nullptr},
    {"Dysan", "CDRW-4424", 1, 37, nullptr},
    {"Dysan", "CDRW-4432", 1, 38, nullptr},
    {"Dysan", "CDRW 4424", 1, 37, nullptr},
    {"Dysan", "CDRW 4432", 1, 38, nullptr},
    // GRUNDIG
    {"GRUNDIG", "CDR100IPW", 101, 32, nullptr},
    // HI-VAL
    {"HI-VAL", "H2242", 1, 3, nullptr},
    // HP
    {"HP", "C4324/C4325", 101, 32, nullptr},
    {"HP", "CD-Writer 6020", 101, 33, nullptr},
    {"HP", "CD-Writer+ 7100", 1, 35, nullptr},
    {"HP", "CD-Writer+ 7200", 1, 35, nullptr},
    {"HP", "CD-Writer+ 7500", 1, 36, nullptr},
    {"HP", "CD-Writer+ 8100", 1, 76, nullptr},
    {"HP", "CD-Writer+ 8200", 1, 77, nullptr},
    {"HP", "CD-Writer+ 9100", 1, 1070, nullptr},
    {"HP", "CD-Writer+ 9200", 2, 79, nullptr},
    {"HP", "CD-Writer+ M820", 2, 140, nullptr},
    // JCCOM
    {"JCCOM", "JCD-62R", 1, 90, nullptr},
    {"JCCOM", "JCD-62RW", 1, 35, nullptr},
    {"JCCOM", "CDRW-622", 1, 35, nullptr},
    {"JCCOM", "JCD-64RW", 1, 107, nullptr},
    {"JCCOM", "JCD-1622RW", 1, 108, nullptr},
    {"JCCOM", "JCD-1642RW", 1, 110, nullptr},
    // any vendor
    {"", "CD-RW IMW040420", 1, 54, nullptr},
    // IMATION
    {"IMATION", "CD-R IMR080020", 2, 41, nullptr},
    {"IMATION", "CD-RW IMW080220", 2, 43, nullptr},
    // IOMEGA
    {"IOMEGA", "ZIP CD", 1, 36, nullptr},
    {"IOMEGA", "ZIPCD 650", 1, 36, nullptr},
    {"IOMEGA", "ZIPCD 4x650", 1, 37, nullptr},
    // JVC
    {"JVC", "XR-W2010", 100, 1, nullptr},
    {"JVC", "XR-W2020", 100, 1, nullptr},
    {"JVC", "XR-W2040", 100, 2, nullptr},
    {"JVC", "XR-W2042", 100, 2, nullptr},
    {"JVC", "XR-W2080", 1, 3, nullptr},
    {"JVC", "XR-W2082", 1, 3, nullptr},
    {"JVC", "XR-W4080S", 2, 6, nullptr},
    {"JVC", "XR-W4080", 1, 4, nullptr},
    {"JVC", "XR-W4082", 1, 4, nullptr},
    {"JVC", "XR-W4424B", 1, 5, nullptr},
    {"JVC", "XR-W4424", 1, 5, nullptr},
    // RWD
    {"RWD", "RW2224", 1, 3, nullptr},
    {"RWD", "RW4224", 1, 4, nullptr},
    {"RWD", "XR-RW4424", 1, 5, nullptr},
    // KODAK
    {"KODAK", "CDR-240", 101, 32, nullptr},
    // LG
    {"LG", "CD-RW CED-8041B", 1, 131, nullptr},
    {"LG", "CD-RW CED-8042B", 1, 130, nullptr},
    {"LG", "CD-RW CED-8043B", 1, 132, nullptr},
    {"LG", "CD-RW CED-8045B", 1, 133, nullptr},
    {"LG", "CD-RW CED-8060B", 1, 134, nullptr},
    // LITE-ON
    {"LITE-ON", "LTR-511", 1, 53, nullptr},
    // MATSHITA
    {"MATSHITA", "CD-R   CW-7502", 2, 10, nullptr},
    {"MATSHITA", "CD-R   CW-7503", 2, 11, nullptr},
    // Memorex
    {"Memorex", "CR-622", 1, 90, nullptr},
    {"Memorex", "CRW-1622", 1, 35, nullptr},
    {"Memorex", "CRW-2642", 1, 107, nullptr},
    {"Memorex", "CRW-2216e", 1, 108, nullptr},
    {"Memorex", "CRW-2216", 1, 108, nullptr},
    {"Memorex", "CDRW-2216", 1, 108, nullptr},
    {"Memorex", "CRW-4216e", 1, 110, nullptr},
    {"Memorex", "CRW-4216", 1, 110, nullptr},
    {"Memorex", "CDRW-4216", 1, 110, nullptr},
    {"Memorex", "CDRW-4416S", 2, 113, nullptr},
    {"Memorex", "CDRW-4416", 1, 112, nullptr},
    // MEMOREX
    {"MEMOREX", "CDRW-2224", 1, 36, nullptr},
    {"MEMOREX", "CD-RW2224", 1, 3, nullptr},
    {"MEMOREX", "CD-RW4224", 1, 4, nullptr},
    {"MEMOREX", "CD-RW4424", 1, 5, nullptr},
    // Memorex
    {"Memorex", "CDRW-4420s", 2, 55, nullptr},
    {"Memorex", "CDRW4420S", 2, 55, nullptr},
    {"Memorex", "CDRW-4420", 1, 54, nullptr},
    {"Memorex", "CDRW4420", 1, 54, nullptr},
    // MEMOREX
    {"MEMOREX", "CD-R 820S", 2, 60, nullptr},
    {"MEMOREX", "CD-RW 8220S", 2, 61, nullptr},
    {"MEMOREX", "CD-RW 8432", 1, 62, nullptr},
    {"MEMOREX", "CD-RW 12432S", 2, 63, nullptr},
    {"MEMOREX", "CDRW-4424", 1, 37, nullptr},
    {"MEMOREX", "CDRW-4432", 1, 38, nullptr},
    // Memorex
    {"Memorex", "CDRW 4424", 1, 37, nullptr},
    {"Memorex", "CDRW 4432", 1, 38, nullptr},
    {"Memorex", "CDRW6424S", 2, 57, nullptr},
    {"Memorex", "CDRW6424", 1, 56, nullptr},
    // any vendor
    {"", "CDRW/DVD 6424-4", 1, 59, "Memorex CDRW/DVD 6424-4"},
    // MITSBISH
    {"MITSBISH", "CDVR-2X4", 101, 32, "MITSUBISHI CDVR-2X4"},
    {"MITSBISH", "CDRW226A", 1, 53, "MITSUBISHI CDRW226A"},
    {"MITSBISH", "CDRW226", 2, 51, "MITSUBISHI CDRW226"},
    {"MITSBISH", "CDVR4X4", 104, 80, "MITSUBISHI CDVR4X4"},
    {"MITSBISH", "CDR4X12", 104, 81, "MITSUBISHI CDR4X12"},
    {"MITSBISH", "CDRW4420a", 1, 54, "MITSUBISHI CDRW4420a"},
    {"MITSBISH", "CDRW4420", 2, 55, "MITSUBISHI CDRW4420"},
    // MITSUMI
    {"MITSUMI", "CD-R CR-2401TS", 101, 32, nullptr},
    {"MITSUMI", "CR-2600TE", 1, 20, nullptr},
    {"MITSUMI", "CR-2801TE", 1, 21, nullptr},
    {"MITSUMI", "CR-4801TE", 1, 22, nullptr},
    {"MITSUMI", "CR-4802TE", 1, 23, nullptr},
    {"MITSUMI", "CR-4804TE", 1, 24, nullptr},
    // MTI
    {"MTI", "PLAYWRITE 8200", 2, 41, nullptr},
    // IMS
    {"IMS", "CDD521", 101, 30, nullptr},
    {"IMS", "CDD522", 101, 31, nullptr},
    {"IMS", "CDD2000/00", 101, 32, nullptr},
    // PHILIPS
    {"PHILIPS", "CDD2000/00", 101, 32, nullptr},
    // IMS
    {"IMS", "CDD2600", 101, 33, nullptr},
    // PHILIPS
    {"PHILIPS", "CDD2600", 101, 33, nullptr},
    {"PHILIPS", "CDD3600 CD-R/RW", 2, 34, nullptr},
    // SCSI-ID
    {"SCSI-ID", "ReWritable-2x2x6", 2, 34, nullptr},
    // PHILIPS
    {"PHILIPS", "CDD3610 CD-R/RW", 1, 35, nullptr},
    // IDE-CD
    {"IDE-CD", "ReWritable-2x2x6", 1, 35, nullptr},
    // PHILIPS
    {"PHILIPS", "CDD3801 CD-R/RW", 1, 36, nullptr},
    {"PHILIPS", "PCA382RW IDE", 1, 36, nullptr},
    // IDE-CD
    {"IDE-CD", "ReWritable-2x2x6", 1, 35, nullptr},
    {"IDE-CD", "R/RW 2x2x24", 1, 36, nullptr},
    // PHILIPS
    {"PHILIPS", "CDD4201 CD-R/RW", 1, 37, nullptr},
    // IDE-CD
    {"IDE-CD", "R/RW 4x4x24", 1, 37, nullptr},
    // PHILIPS
    {"PHILIPS", "CDD4401 CD-R/RW", 1, 38, nullptr},
    // IDE-CD
    {"IDE-CD", "R/RW 4x4x32", 1, 38, nullptr},
    // PHILIPS
    {"PHILIPS", "CDD4801 CD-R/RW", 1, 39, nullptr},
    // IDE-CD
    {"IDE-CD", "R/RW 8x4x32", 1, 39, nullptr},
    // PINNACLE
    {"PINNACLE", "RCD 4X4", 104, 80, nullptr},
    {"PINNACLE", "RCD 4X12", 104, 81, nullptr},
    // PLASMON
    {"PLASMON", "CDR4220", 101, 32, nullptr},
    // PLEXTOR
    {"PLEXTOR", "PX-R24CS", 102, 50, nullptr},
    {"PLEXTOR", "CD-R   PX-R412C", 2, 40, nullptr},
    {"PLEXTOR", "CD-R   PX-R820T", 2, 41, nullptr},
    {"PLEXTOR", "CD-R   PX-W4220T", 2, 42, nullptr},
    {"PLEXTOR", "CD-R   PX-W8220T", 2, 43, nullptr},
    {"PLEXTOR", "CD-R   PX-W8432T", 1, 44, nullptr},
    {"PLEXTOR", "CD-R   PX-W124TS", 2, 45, nullptr},
    // RICOH
    {"RICOH", "RO-1420C", 102, 50, nullptr},
    {"RICOH", "MP6200S", 2, 51, nullptr},
    {"RICOH", "MP6201S", 2, 52, nullptr},
    {"RICOH", "MP6200A", 1, 53, nullptr},
    {"RICOH", "CD-R/RW MP7040A", 1, 54, nullptr},
    {"RICOH", "CD-R/RW RW7040A", 1, 54, nullptr},
    // any vendor
    {"", "CD-R/RW RW7040A", 1, 54, nullptr},
    // RICOH
    {"RICOH", "CD-R/RW MP7040S", 2, 55, nullptr},
    {"RICOH", "CD-R/RW RW7040S", 2, 55, nullptr},
    // any vendor
    {"", "CD-R/RW RW7040S", 2, 55, nullptr},
    // RICOH
    {"RICOH", "CD-R/RW MP7060A", 1, 56, nullptr},
    {"RICOH", "CD-R/RW RW7060A", 1, 56, nullptr},
    // any vendor
    {"", "CD-R/RW RW7060A", 1, 56, nullptr},
    // RICOH
    {"RICOH", "CD-R/RW MP7060S", 2, 57, nullptr},
    {"RICOH", "CD-R/RW RW7060S", 2, 57, nullptr},
    // any vendor
    {"", "CD-R/RW RW7060S", 2, 57, nullptr},
    // RICOH
    {"RICOH", "CD-R/RW MP8040A", 1, 58, nullptr},
    // any vendor
    {"", "CD-R/RW RW8040A", 1, 58, nullptr},
    // RICOH
    {"RICOH", "DVD/CDRW MP9060", 1, 59, nullptr},
    // any vendor
    {"", "DVD/CDRW RW9060", 1, 59, nullptr},
    // RICOH
    {"RICOH", "CD-R/RW MP7080A", 1, 1050, nullptr},
    // any vendor
    {"", "CD-R/RW RW7080A", 1, 1050, nullptr},
    // RICOH
    {"RICOH", "CD-R/RW MP7080S", 2, 1051, nullptr},
    // any vendor
    {"", "CD-R/RW RW7080S", 2, 1051, nullptr},
    // RICOH
    {"RICOH", "CD-R/RW MC104S", 2, 1052, nullptr},
    // any vendor
    {"", "CD-R/RW RW104S", 2, 1052, nullptr},
    // SAF
    {"SAF", "CD-R2004", 103, 71, nullptr},
    {"SAF", "CD-R2006", 103, 72, nullptr},
    {"SAF", "CD-R2006PLUS", 100, 1, nullptr},
    {"SAF", "CD-R8020", 2, 60, nullptr},
    {"SAF", "CD-RW8220", 2, 61, nullptr},
    {"SAF", "CD-RW8432", 1, 62, nullptr},
    {"SAF", "CD-RW12432", 2, 63, nullptr},
    {"SAF", "CD-R4012", 104, 81, nullptr},
    {"SAF", "CD-R6024", 2, 82, nullptr},
    {"SAF", "CD-RW226", 100, 2, nullptr},
    {"SAF", "CD-RW2224", 1, 3, nullptr},
    {"SAF", "CD-RW4416S", 2, 113, nullptr},
    {"SAF", "CD-RW4224A", 1, 4, nullptr},
    {"SAF", "CD-RW6424A", 1, 56, nullptr},
    {"SAF", "CD-RW6424S", 2, 57, nullptr},
    // SAMSUNG
    {"SAMSUNG", "CD-R/RW SCW-230", 1, 35, nullptr},
    // SANYO
    {"SANYO", "CD-R CRD-R800S", 2, 60, nullptr},
    // GENERIC
    {"GENERIC", "CD-R CRD-R800S", 2, 60, nullptr},
    // SANYO
    {"SANYO", "CD-R CRD-R820S", 2, 60, nullptr},
    // GENERIC
    {"GENERIC", "CD-R CRD-R820S", 2, 60, nullptr},
    // CARAVELL
    {"CARAVELL", "CDR-N820S", 2, 60, nullptr},
    // SANYO
    {"SANYO", "CRD-RW1", 2, 61, nullptr},
    // GENERIC
    {"GENERIC", "CRD-RW1", 2, 61, nullptr},
    // LACIE
    {"LACIE", "CDRW-BOOSTER", 2, 61, nullptr},
    // SANYO
    {"SANYO", "CRD-RW800P", 1, 62, nullptr},
    {"SANYO", "CRD-RW2", 2, 63, nullptr},
    // GENERIC
    {"GENERIC", "CRD-RW800P", 1, 62, nullptr},
    {"GENERIC", "CRD-RW2", 2, 63, nullptr},
    // LACIE
    {"LACIE", "CDRW-8432A", 1, 62, nullptr},
    {"LACIE", "CDRW-12432S", 2, 63, nullptr},
    // SANYO
    {"SANYO", "CRD-BP2", 2, 64, nullptr},
    // GENERIC
    {"GENERIC", "CRD-BP2", 2, 64, nullptr},
    // LACIE
    {"LACIE", "CDBP-12432S", 2, 64, nullptr},
    // SCSI-CD
    {"SCSI-CD", "ReWritable-2x2x6", 2, 34, nullptr},
    // SONY
    {"SONY", "CD-R   CDU920S", 103, 70, nullptr},
    {"SONY", "CD-R   CDU924S", 103, 71, nullptr},
    {"SONY", "CD-R   CDU926S", 103, 72, nullptr},
    {"SONY", "CD-R   CDU948S", 103, 73, nullptr},
    {"SONY", "CD-R   CDU928E", 1, 74, nullptr},
    {"SONY", "CD-R   CRX110E", 1, 75, nullptr},
    {"SONY", "CD-RW  CRX100E", 1, 76, nullptr},
    {"SONY", "CD-RW  CRX120E", 1, 77, nullptr},
    {"SONY", "CD-R   CRX510E", 1, 78, nullptr},
    {"SONY", "CD-RW  CRX140S", 2, 79, nullptr},
    {"SONY", "CD-RW  CRX140E", 1, 1070, nullptr},
    {"SONY", "CD-RW  CRX500E", 1, 1071, nullptr},
    {"SONY", "CD-RW  CRX145S", 2, 1072, nullptr},
    {"SONY", "CD-RW  CRX145E", 1, 1073, nullptr},
    // Traxdata
    {"Traxdata", "CRW2260 PRO", 2, 34, nullptr},
    {"Traxdata", "CDRW2260+", 1, 35, nullptr},
    {"Traxdata", " CDRW2260+", 1, 35, nullptr},
    {"Traxdata", "CDRW2224 PLUS", 1, 36, nullptr},
    // TEAC
    {"TEAC", "CD-R50S", 104, 80, nullptr},
    {"TEAC", "CD-R55S", 104, 81, nullptr},
    {"TEAC", "CD-R56S", 2, 82, nullptr},
    {"TEAC", "CD-R58S", 2, 83, nullptr},
    {"TEAC", "CD-W54E", 1, 84, nullptr},
    // TOSHIBA
    {"TOSHIBA", "DVD-ROM SD-R1002", 1, 150, nullptr},
    // WAITEC
    {"WAITEC", "WAITEC WT2422EI", 1, 36, nullptr},
    // WPI
    {"WPI", "CDR-432", 101, 32, nullptr},
    {"WPI", "CDR-632P", 101, 33, nullptr},
    {"WPI", "CDR-622", 1, 90, nullptr},
    {"WPI", "CDRW-622", 1, 35, nullptr},
    {"WPI", "CDRW-642e", 1, 107, nullptr},
    {"WPI", "CDRW-642", 1, 107, nullptr},
    {"WPI", "CDRW-1622e", 1, 108, nullptr},
    {"WPI", "CDRW-1622", 1, 108, nullptr},
    {"WPI", "CDRW-1642e", 1, 110, nullptr},
    {"WPI", "CDRW-1642", 1, 110, nullptr},
    {"WPI", "CDRW-1688", 1, 112, nullptr},
    {"WPI", "CDRW-2422", 1, 36, nullptr},
    {"WPI", "CDRW-4424", 1, 37, nullptr},
    {"WPI", "CDRW-4432", 1, 38, nullptr},
    {"WPI", "CDRW-8432", 1, 39, nullptr},
    // YAMAHA
    {"YAMAHA", "CDR100", 105, 100, nullptr},
    {"YAMAHA", "CDR102", 105, 101, nullptr},
    {"YAMAHA", "CDR400c", 2, 102, nullptr},
    {"YAMAHA", "CDR400t", 2, 102, nullptr},
    {"YAMAHA", "CDR200c", 2, 103, nullptr},
    {"YAMAHA", "CDR200t", 2, 103, nullptr},
    {"YAMAHA", "CRW2260", 2, 114, nullptr},
    {"YAMAHA", "CRW4260", 2, 106, nullptr},
    {"YAMAHA", "CRW2216S", 2, 109, nullptr},
    {"YAMAHA", "CRW4216S", 2, 111, nullptr},
    {"YAMAHA", "CDR401t", 1, 104, nullptr},
    {"YAMAHA", "CRW4001", 1, 105, nullptr},
    {"YAMAHA", "CRW2261", 1, 115, nullptr},
    {"YAMAHA", "CRW4261", 1, 107, nullptr},
    {"YAMAHA", "CRW2216E", 1, 108, nullptr},
    {"YAMAHA", "CRW4216E", 1, 110, nullptr},
    {"YAMAHA", "CRW4416E", 1, 112, nullptr},
    {"YAMAHA", "CRW4416S", 2, 113, nullptr},
    {"YAMAHA", "CRW6416S", 2, 116, nullptr},
    {"YAMAHA", "CRW8424S", 2, 117, nullptr},
};
// clang-format on
static_assert(sizeof(kRows) / sizeof(kRows[0]) == kModelRows);

// Rows whose bytes 80-99 are known from the drives themselves.
struct KnownFlags {
  // Vendor and product together pick the row and must equal its keys exactly, case and blanks
  // included. An entry that equals no row is silently unused.
  const char* vendor;
  const char* product;
  // Element i is byte 80 + i. An entry with 15 at index 11 and 6 at index 15 writes CD-R at 1x,
  // 2x, 4x and 6x, and CD-RW at 2x and 4x.
  std::array<uint8_t, 20> bytes;  // DRIVE_INFO bytes 80 to 99
};
// An entry serves its own row unchanged, and through Families also the other rows of the same base
// model. Measured masks may have gaps that MaskUpTo would not make: 23 is 1x, 2x, 4x and 8x
// without 6x.
constexpr KnownFlags kKnown[] = {
    {"ATAPI", "CD-R/RW CRW6206A", {1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1}},
    {"", "CRW9624", {1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 15, 0, 0, 0, 6, 0, 0, 0, 0}},
    {"ACER", "CR-1420C", {1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1}},
    {"SONY", "CD-R   CDU920S", {1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"SONY", "CD-RW  CRX140E", {1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 23, 0, 0, 0, 6, 0, 0, 0, 0}},
    {"TOSHIBA", "DVD-ROM SD-R1002", {1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 7, 0, 0, 0, 6, 0, 0, 0, 1}},
    {"YAMAHA", "CRW8424S", {1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 31, 0, 0, 0, 6, 0, 0, 0, 0}},
};

// Offsets of the flag bytes inside the 20 bytes from byte 80.
constexpr int kRewriter = 84 - 80;
// Index 11 of the 20 bytes, holding the CD-R mask in the bit order of MaskUpTo.
constexpr int kCdrSpeeds = 91 - 80;
// Index 15, the CD-RW mask in the same bit order; 0 means the drive is not taken as a rewriter.
constexpr int kCdrwSpeeds = 95 - 80;

// Compares exactly, unlike the prefix match of FindModelRow, since both sides are constants of
// this file. Families and BuildTable both ask here, so they agree on which rows are measured. The
// pointer refers to static data.
const KnownFlags* KnownFlagsOf(const SourceRow& row) {
  for (const auto& k : kKnown)
    if (std::strcmp(k.vendor, row.vendor) == 0 && std::strcmp(k.product, row.product) == 0) return &k;
  return nullptr;
}

// Takes its argument by value and changes that copy. The cast to unsigned char matters because
// toupper is undefined for negative values other than EOF, which a signed char can hold.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The name says the drive writes CD-RW: "RW" (CD-RW, CDRW, CRW, R/RW) or
// "REWRIT" (ReWritable, REWRITER).
bool NameSaysRewriter(const SourceRow& row) {
  // The blank keeps a vendor ending in R and a product starting with W from forming a false "RW".
  // "REWRIT" is searched separately because REWRITER does not contain the letters RW next to each
  // other.
  const std::string s = Upper(std::string(row.vendor) + " " + row.product);
  return s.find("RW") != std::string::npos || s.find("REWRIT") != std::string::npos;
}

// Speeds written into the name: "4X4X32" is CD-R 4x, CD-RW 4x, read 32x;
// "4X12" is write 4x, read 12x; a lone "4X" is the write speed; with four
// numbers ("4X6X4X24", a DVD drive) the last three are taken.
struct NamedSpeeds {
  int cdr = 0;   // 0: not named
  int cdrw = 0;
};
// Tries each run of digits until one is followed by an X and takes that group alone. "4X2X32"
// becomes 4, 2, 32 and yields CD-R 4 and CD-RW 2. Bare model numbers such as 9624 give no speed,
// so both fields stay 0.
NamedSpeeds SpeedsInName(const char* product) {
  NamedSpeeds out;
  const std::string s = Upper(product);
  // Moves one character at a time; digits in the middle of a run are skipped by the test below, so
  // 9624 is read once and not again as 624.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i])) || (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))))
      continue;
    std::vector<int> numbers;
    std::size_t j = i;
    // Collects one chain of numbers joined by X. It ends at a number without an X after it, or
    // when the character after an X is not a digit, as in "4X IDE".
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      int n = 0;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) n = n * 10 + (s[j++] - '0');
      // The text is already in upper case, so a lower-case x counts as well.
      if (j < s.size() && s[j] == 'X') {
        numbers.push_back(n);
        ++j;
      } else {
        // A last number without an X belongs to the chain only if an earlier one had an X: 32 in
        // "4X4X32" is kept, while a lone 4432 is dropped.
        if (!numbers.empty()) numbers.push_back(n);
        break;
      }
    }
    // No chain began here, so the search goes on with the next digits of the name.
    if (numbers.empty()) continue;
    // "4X6X4X24" is read as 4, 6, 4, 24; dropping the front leaves 6, 4, 24, so CD-R is 6 and
    // CD-RW 4.
    if (numbers.size() >= 4) numbers.erase(numbers.begin(), numbers.end() - 3);
    out.cdr = numbers[0];
    // With two numbers the second is the read speed, so "4X12" leaves CD-RW unnamed instead of
    // giving it 12.
    if (numbers.size() == 3) out.cdrw = numbers[1];
    return out;
  }
  return out;
}

// Speed masks: bit 0 1x, bit 1 2x, bit 2 4x, bit 3 6x, bit 4 8x. A CD-R
// writer reaches every speed up to its top speed; CD-RW media of the time
// start at 2x, so a rewriter's CD-RW mask runs from 2x up.
uint8_t MaskUpTo(int speed, int lowest) {
  // Speeds between two steps round down and speeds above 8 set no further bit: a top speed of 6
  // from 1x gives 1 + 2 + 4 + 8 = 15, 4 from 2x gives 2 + 4 = 6, and 12 from 1x gives 31.
  static constexpr int kSpeeds[] = {1, 2, 4, 6, 8};
  uint8_t mask = 0;
  for (int bit = 0; bit < 5; ++bit)
    if (kSpeeds[bit] >= lowest && kSpeeds[bit] <= speed) mask |= static_cast<uint8_t>(1u << bit);
  // A top speed of 1 with a lowest of 2 matches no step, and without this line it would look like
  // a speed that was not named. Speed 0 still gives 0.
  if (mask == 0 && speed > 0) mask = 1;  // 1x rewriting
  return mask;
}

// What the rows of one base model tell together. The masks mean something only when the matching
// `has` flag is set; until then they hold the start value.
struct Family {
  const KnownFlags* known = nullptr;  // a row of this base model with measured bytes
  // True as soon as one member is a rewriter by its measured byte or its name, so a row whose own
  // name says nothing still counts as one.
  bool rewriter = false;
  bool hasCdr = false;
  bool hasCdrw = false;
  // All bits set is the neutral start for the AND in Families: the first mask met replaces it, and
  // each later one can only remove speeds.
  uint8_t cdrMask = 0xFF;   // speeds every named member of the family writes at
  uint8_t cdrwMask = 0xFF;
};

// A base model is one recorder mechanism sold under many names: what one
// member's name or measured bytes tell holds for the family.
std::map<uint16_t, Family> Families() {
  // Goes over the rows twice because the second pass needs the final rewriter flag of each family.
  // In a single pass, a row's CD-RW speed would count or not depending on whether a row that names
  // a rewriter stood before it.
  std::map<uint16_t, Family> families;
  for (const auto& row : kRows) {
    Family& f = families[row.baseModel];
    const KnownFlags* known = KnownFlagsOf(row);
    // The first measured row of a base model speaks for the family; a later one would not replace
    // it.
    if (known && !f.known) f.known = known;
    // A measured byte overrides the name, so a misleading name cannot make a measured drive a
    // rewriter.
    const bool rewriter = known ? known->bytes[kRewriter] != 0 : NameSaysRewriter(row);
    f.rewriter = f.rewriter || rewriter;
  }
  for (const auto& row : kRows) {
    Family& f = families[row.baseModel];
    const KnownFlags* known = KnownFlagsOf(row);
    // Zero means the row says nothing about that speed; it is then left out of the AND below,
    // where it would otherwise clear the whole family mask.
    uint8_t cdr = 0, cdrw = 0;
    if (known) {
      cdr = known->bytes[kCdrSpeeds];
      cdrw = known->bytes[kCdrwSpeeds];
    } else {
      const NamedSpeeds named = SpeedsInName(row.product);
      if (named.cdr) cdr = MaskUpTo(named.cdr, 1);
      // The middle number counts as a CD-RW speed only in a family of rewriters.
      if (named.cdrw && f.rewriter) cdrw = MaskUpTo(named.cdrw, 2);
    }
    if (cdr) {
      // Keeps only the speeds that all telling members share. In base model 38, names with 4X4
      // give 7 and names with 6X4 give 15, so the family mask is 7 and a member without speeds in
      // its name is not promised 6x.
      f.cdrMask &= cdr;
      f.hasCdr = true;
    }
    if (cdrw) {
      f.cdrwMask &= cdrw;
      f.hasCdrw = true;
    }
  }
  return families;
}

// Cuts text that is too long at width - 1 and fills the rest with zeros, so the field always ends
// in a zero. The width must be at least 1. A key cut here would be a shorter prefix and match more
// drives.
void CopyText(char* field, std::size_t width, const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

// Bytes 80-99 of a row without measured bytes.
std::array<uint8_t, 20> DeriveFlags(const SourceRow& row, const Family& family) {
  std::array<uint8_t, 20> b{};
  const bool mmc = tesk32::IsMmcRecorder(row.driveType);
  if (family.known) {
    // Taken over whole at first; the rewriter byte and both speed masks are then worked out again
    // for this row below, so a name can give it other speeds than the measured drive.
    b = family.known->bytes;  // the mechanism's firmware flags
  } else {
    b[80 - 80] = 1;
    b[81 - 80] = (row.driveType == 101 || row.driveType == 102) ? 1 : 0;
    b[82 - 80] = 1;  // media catalog number and ISRCs through READ SUB-CHANNEL
    b[85 - 80] = 1;
    b[86 - 80] = 1;
    b[87 - 80] = mmc ? 1 : 0;
    b[88 - 80] = mmc ? 1 : 0;
    b[89 - 80] = 0;
    b[90 - 80] = mmc ? 1 : 0;  // cue-sheet session-at-once is an MMC command
    b[99 - 80] = 0;
  }
  // WRITE(10) versus WRITE(12) only matters for the 12-byte (ATAPI) family;
  // SCSI models send 10-byte commands anyway.
  if (row.driveType == tesk32::DRIVE_MMC_SCSI) b[99 - 80] = 0;

  // Uses the family's answer and not this row's name, so all derived rows of one base model agree.
  const bool rewriter = family.rewriter;
  b[kRewriter] = rewriter ? 1 : 0;
  const NamedSpeeds named = SpeedsInName(row.product);
  // The row's own name comes first, then the speeds common to the family. A row named 6X4 in base
  // model 38 gets 15, while one with only a model number gets the family's 7.
  uint8_t cdr = named.cdr ? MaskUpTo(named.cdr, 1) : (family.hasCdr ? family.cdrMask : 0);
  if (cdr == 0) cdr = 3;  // 1x and 2x: what every recorder of the table reaches
  // Stays 0 for a drive that is not a rewriter, even if its name holds three speeds.
  uint8_t cdrw = 0;
  if (rewriter) {
    // Same order as for CD-R: own name, then family, then 2x. A rewriter in a family without any
    // named speed, such as base model 114, ends with CD-R 3 and CD-RW 2.
    cdrw = named.cdrw ? MaskUpTo(named.cdrw, 2) : (family.hasCdrw ? family.cdrwMask : 0);
    if (cdrw == 0) cdrw = 2;  // 2x
  }
  b[kCdrSpeeds] = cdr;
  b[kCdrwSpeeds] = cdrw;
  return b;
}

// Works out the families first, since a derived row depends on rows before and after it, then
// fills the entries in the order of kRows, which decides which match wins.
std::vector<DRIVE_INFO> BuildTable() {
  const auto families = Families();
  // One entry more than there are rows, for the terminator that FindModelRow stops at.
  std::vector<DRIVE_INFO> table(kModelRows + 1);
  for (std::size_t i = 0; i < kModelRows; ++i) {
    const SourceRow& row = kRows[i];
    DRIVE_INFO& d = table[i];
    std::memset(&d, 0, sizeof d);
    // An explicit name wins; otherwise vendor and product are joined, and a row with an empty
    // vendor key shows the product alone, without a leading blank.
    std::string name = row.name ? std::string(row.name)
                       : *row.vendor ? std::string(row.vendor) + " " + row.product
                                     : std::string(row.product);
    CopyText(d.name, sizeof d.name, name);
    CopyText(d.vendor, sizeof d.vendor, row.vendor);
    CopyText(d.product, sizeof d.product, row.product);
    d.driveType = row.driveType;
    d.baseModel = row.baseModel;
    const KnownFlags* known = KnownFlagsOf(row);
    // Measured rows bypass DeriveFlags and keep their bytes exactly. The lookup with at() cannot
    // fail, because Families made an entry for the base model of each row.
    const std::array<uint8_t, 20> flags = known ? known->bytes : DeriveFlags(row, families.at(row.baseModel));
    // Writes straight into the structure by offset, so DRIVE_INFO must keep its flags at bytes 80
    // to 99. A change to its layout would put them into other fields without an error from the
    // compiler.
    std::memcpy(reinterpret_cast<uint8_t*>(&d) + 80, flags.data(), flags.size());
  }
  // FindModelRow has no row count and ends at an entry with empty product and name; without this
  // entry the search for an unknown drive would run past the table.
  std::memset(&table[kModelRows], 0, sizeof(DRIVE_INFO));  // terminating row
  return table;
}

// True when `text` starts with `key`; what follows, such as padding blanks or a revision letter,
// is ignored. Text shorter than the key never matches, and an empty key always does.
bool BeginsWithNoCase(std::string_view text, const char* key) {
  const std::size_t n = std::strlen(key);
  if (text.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(key[i])))
      return false;
  return true;
}

}  // namespace

// Built on the first call and never changed or resized afterwards, so the pointer and any row
// found through it stay valid until the program ends. Initialization of the static is thread-safe
// in C++11 and later.
const DRIVE_INFO* ModelTable() {
  static const std::vector<DRIVE_INFO> table = BuildTable();
  return table.data();
}

// Both keys must fit, and the first row that fits is returned, so a new row has to be placed with
// regard to shorter keys and empty vendors above it. Case does not tell rows apart. Null means
// that no row fits.
const DRIVE_INFO* FindModelRow(std::string_view inquiryVendor, std::string_view inquiryProduct) {
  for (const DRIVE_INFO* row = ModelTable(); row->product[0] != '\0' || row->name[0] != '\0'; ++row)
    if (BeginsWithNoCase(inquiryVendor, row->vendor) && BeginsWithNoCase(inquiryProduct, row->product))
      return row;
  return nullptr;
}

}  // namespace pelk32
