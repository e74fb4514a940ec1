/*
 * Keeps a constant table of command codes with the rules that belong to each, and hands out its
 * rows. One function finds the row of a single code, the other gives the whole table for a caller
 * that walks it. Both return pointers into the same static array, so there is nothing to free and
 * a row pointer stays valid while the program runs. The rows never change at run time, so threads
 * can read them without a lock.
 */
#include "ncpcodes.h"

#include <iterator>

namespace kxnet {

namespace {
// Values for the seventh field of a row. Each row with 30000 has an R::kVar reply, but not the
// other way round: 0x50000040 is R::kVar with 3000. 6000 and 12000 occur only among the writing
// codes, at 0x60000006, 0x60000035 and 0x60000036.
constexpr int k3s = 3000, k6s = 6000, k12s = 12000, k30s = 30000;
using B = NcpBody;
using R = NcpReply;

// Rows are filled by position, so two neighbouring fields of one type can be swapped without a
// compile error. The sizes of matching codes need not be equal: 0x50000005 has a body minimum of 4
// and an exact reply of 128, while 0x60000005 has a body minimum of 132, which is 4 + 128; yet
// 0x50000004 and 0x60000004 both have 76. Copy no size from one group to the other unchecked. The
// numbering has gaps and runs from 0x50000009 to 0x50000010, so a code cannot serve as an index. A
// text in the last field has one %d and needs exactly one int when formatted.
constexpr NcpCode kCodes[] = {
    // Reading codes.
    {0x50000001, 0x05, B::kNone, 0, R::kExact, 132, k3s, true, false, false, nullptr},
    {0x50000002, 0x07, B::kMin, 4, R::kExact, 44, k3s, true, false, false, nullptr},
    {0x50000003, 0x0B, B::kNone, 0, R::kExact, 28, k3s, true, false, false, nullptr},
    {0x50000004, 0x0F, B::kNone, 0, R::kExact, 76, k3s, true, false, false, nullptr},
    {0x50000005, 0x13, B::kMin, 4, R::kExact, 128, k3s, true, false, false, nullptr},
    {0x50000006, 0x17, B::kNone, 0, R::kExact, 136, k3s, true, false, false, nullptr},
    {0x50000007, 0x1B, B::kMin, 4, R::kExact, 196, k3s, true, false, false, nullptr},
    {0x50000008, 0x1F, B::kMin, 4, R::kExact, 36, k3s, true, false, false, nullptr},
    {0x50000009, 0x23, B::kNone, 0, R::kExact, 60, k3s, true, false, false, nullptr},
    {0x50000010, 0x27, B::kMin, 4, R::kExact, 8, k3s, true, false, false, nullptr},
    {0x50000011, 0x2B, B::kNone, 0, R::kExact, 256, k3s, true, false, false, nullptr},
    {0x50000012, 0x2F, B::kMin, 4, R::kExact, 1180, k3s, true, false, false, nullptr},
    {0x50000014, 0x3D, B::kMin, 4, R::kExact, 160, k3s, true, false, false, nullptr},
    {0x50000015, 0x33, B::kMin, 8, R::kExact, 64, k3s, true, false, false, nullptr},
    {0x50000016, 0x39, B::kMin, 8, R::kExact, 568, k3s, true, false, false,
     "NVR_CMD_GET_PUALARMCFG:head->datalen is %d"},
    {0x50000017, 0x45, B::kMin, 20, R::kVar, 8, k30s, true, true, false, nullptr},
    {0x50000018, 0x41, B::kMin, 20, R::kVar, 8, k30s, true, true, false, nullptr},
    {0x50000019, 0x49, B::kNone, 0, R::kExact, 12, k3s, true, false, false, nullptr},
    {0x50000020, 0x4D, B::kAny, 0, R::kVar, 0, k30s, true, true, false, nullptr},
    {0x50000021, 0x47, B::kNone, 0, R::kExact, 4, k3s, true, false, false, nullptr},
    {0x50000022, 0x5B, B::kNone, 0, R::kExact, 4, k3s, true, false, false, nullptr},
    {0x50000023, 0x4F, B::kAny, 0, R::kVar, 0, k30s, true, true, false, nullptr},
    {0x50000024, 0x57, B::kMin, 32, R::kExact, 112, k3s, true, false, false, nullptr},
    {0x50000028, 0x5D, B::kNone, 0, R::kExact, 100, k3s, true, false, false, nullptr},
    {0x50000029, 0x61, B::kNone, 0, R::kExact, 136, k3s, true, false, false, nullptr},
    {0x50000030, 0x65, B::kNone, 0, R::kExact, 280, k3s, true, false, false, nullptr},
    {0x50000031, 0x69, B::kNone, 0, R::kExact, 32, k3s, true, false, false, nullptr},
    {0x50000032, 0x6F, B::kMin, 4, R::kExact, 100, k3s, true, false, true, nullptr},
    {0x50000033, 0x73, B::kMin, 4, R::kExact, 4, k3s, true, false, false, nullptr},
    {0x50000034, 0x75, B::kNone, 0, R::kPadded320, 320, k3s, true, false, false, nullptr},
    {0x50000035, 0x77, B::kNone, 0, R::kPadded4, 4, k3s, true, false, false, nullptr},
    {0x50000036, 0x7F, B::kNone, 0, R::kExact, 4, k3s, true, false, false, nullptr},
    {0x50000037, 0x81, B::kNone, 0, R::kExact, 4, k3s, true, false, false, nullptr},
    {0x50000038, 0xCD, B::kNone, 0, R::kExact, 4, k3s, true, false, false, nullptr},
    {0x50000039, 0xDD, B::kMin, 8, R::kExact, 604, k3s, true, false, false,
     "NVR_CMD_GET_PUAIALARMCFG:head->datalen is %d"},
    {0x50000040, 0xE1, B::kMin, 24, R::kVar, 8, k3s, true, false, false, nullptr},
    {0x50000042, 0xE3, B::kMin, 4, R::kExact, 1348, k3s, true, false, false, nullptr},
    {0x50000043, 0xEF, B::kNone, 0, R::kExact, 8, k3s, true, false, false, nullptr},
    {0x50000044, 0xF1, B::kNone, 0, R::kExact, 84, k3s, true, false, false, nullptr},
    {0x50000045, 0xE9, B::kNone, 0, R::kExact, 68, k3s, true, false, false, nullptr},
    {0x50000046, 0xF9, B::kNone, 0, R::kExact, 64, k3s, true, false, false, nullptr},
    {0x50000047, 0x10F, B::kMin, 24, R::kVar, 8, k30s, true, false, false, nullptr},
    {0x50000050, 0x1F5, B::kNone, 0, R::kExact, 244, k3s, true, false, false, nullptr},
    // Writing codes.
    {0x60000002, 0x09, B::kMin, 44, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000003, 0x0D, B::kMin, 28, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000004, 0x11, B::kMin, 76, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000005, 0x15, B::kMin, 132, R::kNone, 0, k3s, false, false, false, nullptr},
    {0x60000006, 0x19, B::kMin, 136, R::kNone, 0, k6s, true, false, false, nullptr},
    {0x60000007, 0x1D, B::kMin, 200, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000008, 0x21, B::kMin, 40, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000009, 0x25, B::kMin, 60, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000010, 0x29, B::kMin, 12, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000011, 0x2D, B::kMin, 256, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000012, 0x31, B::kMin, 1184, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000013, 0x43, B::kMin, 8, R::kPtz, 0, k3s, true, false, false, nullptr},
    {0x60000014, 0x3F, B::kMin, 164, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000015, 0x35, B::kMin, 72, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000016, 0x3B, B::kMin, 576, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000019, 0x4B, B::kMin, 12, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000022, 0x59, B::kMin, 4, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000025, 0x55, B::kMin, 112, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000026, 0x51, B::kMin, 112, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000027, 0x53, B::kMin, 32, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000028, 0x5F, B::kMin, 100, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000029, 0x63, B::kMin, 4, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000030, 0x67, B::kMin, 280, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000031, 0x6B, B::kMin, 32, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000032, 0x71, B::kMin, 104, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000034, 0x6D, B::kNotNull, 0, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000035, 0x79, B::kMin, 128, R::kNone, 0, k6s, true, false, false, nullptr},
    {0x60000036, 0x7B, B::kMin, 4, R::kNone, 0, k12s, true, false, false, nullptr},
    {0x60000037, 0x7D, B::kNone, 0, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000038, 0xC9, B::kMin, 4, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000039, 0xCB, B::kMin, 4, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x6000003A, 0xCF, B::kMin, 4, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000041, 0xDF, B::kMin, 612, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000042, 0xE5, B::kMin, 1352, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000043, 0xE7, B::kNone, 0, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000044, 0xEB, B::kNone, 0, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000045, 0xED, B::kNone, 0, R::kNone, 0, k3s, true, false, false, nullptr},
    {0x60000046, 0xF3, B::kNone, 0, R::kNone, 0, k3s, false, false, false, nullptr},
    {0x60000047, 0x111, B::kMin, 64, R::kNone, 0, k3s, true, false, false, nullptr},
};
}  // namespace

// Compares the codes row by row, so the order of the table does not matter for the result. The
// first match wins: a second row with the same code would never be found, so each code must stay
// unique.
const NcpCode* FindNcpCode(uint32_t code) {
  // Bound by reference, because the address of c is returned; a copy in the loop variable would
  // leave the caller with a dangling pointer.
  for (const NcpCode& c : kCodes)
    if (c.code == code) return &c;
  // The caller must test for null, as a number inside the range of codes may still have no row:
  // 0x50000013 has none, although 0x50000012 and 0x50000014 do.
  return nullptr;
}

// The result points at the first row and is never null. No end marker closes the table, so a
// caller that walks it needs the count and must stop at index count - 1; passing null for count
// suits only a caller that does not walk the rows.
const NcpCode* NcpCodes(int* count) {
  // Taken from the array itself, so it follows when rows are added or removed.
  if (count != nullptr) *count = static_cast<int>(std::size(kCodes));
  return kCodes;
}

}  // namespace kxnet
