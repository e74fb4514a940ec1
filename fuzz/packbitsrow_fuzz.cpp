// The motion page's ActiveCells reader: any bytes as PackBits input to the
// row decoder, and as an ActiveCells text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PackBits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t row[kPackBitsRow];
  const size_t n = PackBitsDecodeRow(data, size, row);
  if (n > kPackBitsRow) __builtin_trap();
  uint8_t cells[kMotionCells];
  ActiveCellsToCells(std::string(reinterpret_cast<const char*>(data), size), cells);
  return 0;
}
