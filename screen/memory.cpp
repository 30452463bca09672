// SPDX-License-Identifier: GPL-2.0-or-later
// Guarded allocation of the large buffers, and the fatal stop on the text screen.
#include <cstdint>
#include <string>

#include "platform/pc.h"
#include "screen/screen.h"

namespace screen {

void guardedAlloc(uint8_t*& address, uint16_t size) {
  const int32_t wanted = size;
  const int32_t largest = platform::dos::heapLargestFree();
  if (largest < wanted) {
    const std::string message = "Not enough memory :" + std::to_string(wanted - largest) + " Byte";
    fatalStop(CountedString(message));
  }
  address = static_cast<uint8_t*>(platform::dos::heapAlloc(size));
}

void fatalStop(const CountedString& message) {
  const CountedString copy = message;
  closeGraphics();
  platform::text::writeLine(copy.view());
  platform::dos::exitProgram(1);
}

}  // namespace screen
