// SPDX-License-Identifier: GPL-2.0-or-later
// The machine as the programs see it: interrupts, ports, memory, DOS, the run-time and the text service.
//
// Programs are written as for the original PC: sequential, blocking code. Every
// service call and port access below costs virtual time (platform/machine.h);
// waits move virtual time to the moment they end. Nothing here reads a host
// clock, so a run is determined by its settings and its input script alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cp866.h"
#include "platform/machine.h"

namespace platform {

// The place in the program's source that called a service (file and line),
// taken as a default argument like std::source_location, which not every
// compiler of the tool chain provides.
struct SourceSite {
  const char* file = "";
  unsigned lineNumber = 0;
  static constexpr SourceSite current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return {file, line};
  }
  constexpr const char* file_name() const { return file; }
  constexpr unsigned line() const { return lineNumber; }
};

// --- CPU ----------------------------------------------------------------------

// Register file of an interrupt or far call. Byte halves through the accessors.
struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
  bool carry = false;  // carry flag on return
  bool zero = false;   // zero flag on return (INT 16h function 01h: set when no key waits)

  uint8_t al() const { return uint8_t(ax); }
  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t bl() const { return uint8_t(bx); }
  uint8_t bh() const { return uint8_t(bx >> 8); }
  void setAl(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  void setAh(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
  void setBl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
  void setBh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
};

// Software interrupt. The one list of what the machine serves (machine.cpp
// dispatches, video.cpp serves 10h); any other vector or function only costs
// its time and changes no register. Modelled vectors:
//   10h video BIOS: AH=00h set mode (AL=03h or 13h, bit 7 keeps the memory;
//       else clears memory; loads the mode's default palette); AH=0Fh current
//       mode (AL mode, AH columns, BH page 0); AX=1A00h display combination
//       code (AL=1Ah when supported, BL/BH display codes; unsupported without
//       VGA: AL unchanged);
//       AH=12h BL=30h select scan lines (AL=02h: 400, applied at the next text
//       mode set; AL=12h on return); AH=1Bh BX=0000h functionality and state
//       information into the 64 bytes at ES:DI, whose first dword is a far
//       pointer to the static functionality table (AL=1Bh on return);
//       AH=02h set cursor (DH row, DL column, page 0 only); AH=03h read cursor
//       (DH row, DL column, CX the cursor shape 0607h);
//       AH=09h write character and attribute (AL char, BL colour, CX count);
//       AH=0Eh teletype output (AL char, BL colour in graphics modes).
//   16h keyboard BIOS: AH=00h or 10h wait for and take a key (AL char, AH scan);
//       AH=01h or 11h test for a key (zero flag set when none; else AX = the key,
//       not taken).
//   1Ah time: AH=00h tick count since midnight in CX:DX, AL = midnight flag
//       (cleared by the call).
//   2Fh multiplex: AX=4300h XMS installation check (AL=80h when installed);
//       AX=4310h XMS entry address in ES:BX.
void interrupt(uint8_t vector, Regs& r);

// Far call to real-mode code; the XMS driver's entry (from INT 2Fh AX=4310h) is
// the one target. XMS functions in AH: 08h query free (AX largest KB, DX total
// KB), 09h allocate (DX KB; AX=1, DX handle), 0Ah free (DX handle), 0Bh move
// (DS:SI the 16-byte move record). Failure: AX=0 and BL the XMS 3.0 error code.
void farCall(uint16_t segment, uint16_t offset, Regs& r);

// CLI and STI. While interrupts are off the BIOS tick count and the keyboard
// buffer do not advance; what the timer and keyboard sent meanwhile arrives at STI.
void disableInterrupts();
void enableInterrupts();

// IN and OUT. Modelled: 40h/42h/43h timer chip, 60h/64h keyboard controller,
// 61h speaker gate, 3C7h/3C8h/3C9h DAC, 3DAh input status (bit 3 retrace).
uint8_t inPort(uint16_t port);
void outPort(uint16_t port, uint8_t value);
// REP OUTSB: count bytes to one port in turn. It costs count port writes of
// virtual time, and what happens meanwhile sees the port as the writes left it.
void outPortBlock(uint16_t port, const uint8_t* bytes, uint32_t count);

// --- Memory -------------------------------------------------------------------

// The 1 MB real-mode address space. Returns nullptr when [address, address +
// bytes) does not lie inside it.
uint8_t* linear(uint32_t address, uint32_t bytes = 1);
uint8_t* farPointer(uint16_t segment, uint16_t offset, uint32_t bytes = 1);
// Real-mode address (segment << 16 | offset, offset below 16) of a pointer into
// the address space, for move records and buffers handed to services.
uint32_t farAddressOf(const void* p);
// The 65,536-byte graphics window at A000:0000.
uint8_t* graphicsWindow();
// The BIOS tick count at 0040:006Ch, read as one consistent 32-bit value (a
// memory poll: it costs kMemoryPollCostClocks).
uint32_t biosTickCount();
// A program variable that needs a real-mode address (a move record, a buffer a
// service fills); carved once from the data segment, never freed. Zeroed.
void* dataSegmentAlloc(uint32_t bytes);

// --- DOS and the run-time -----------------------------------------------------
namespace dos {

// Command-line arguments as DOS hands them over: argCount() words, arg(1) the first.
int argCount();
std::string arg(int index);

// Files in the current directory, found case-insensitively; a name holding a
// path separator or ".." is not found. Opened for reading only.
// openFile returns a handle (>= 0), or -1 with lastError() set (2: not found).
int openFile(std::string_view name);
// Reads up to count bytes; returns the number delivered (fewer at the end of the file).
uint32_t readFile(int handle, void* buffer, uint32_t count);
bool seekFile(int handle, uint32_t position);
uint32_t filePosition(int handle);
uint32_t fileSize(int handle);
bool closeFile(int handle);
// DOS error code of the last failed file call (2 file not found, 6 invalid handle), 0 after a success.
uint16_t lastError();

// The heap: an arena of BORVIK_HEAP bytes inside the address space, carved
// exactly as asked (no rounding, no per-block overhead).
void* heapAlloc(uint32_t bytes);             // nullptr when no free block is large enough
void heapFree(void* block, uint32_t bytes);  // the same size as allocated
int32_t heapLargestFree();                   // largest free block, bytes
int32_t heapTotalFree();
// A plain allocation of the run-time: stops with run-time error 203 when it cannot be met.
void* heapAllocOrRuntimeError(uint32_t bytes, SourceSite site = SourceSite::current());

// Ends the program with an exit code.
[[noreturn]] void exitProgram(int code);
// The run-time error report: "Runtime error NNN at SSSS:OOOO." on the text
// screen, then the program ends with the error number as exit code. The code
// address is derived from the call site.
[[noreturn]] void runtimeError(int code, SourceSite site = SourceSite::current());

}  // namespace dos

// --- The text service -----------------------------------------------------------
namespace text {

// Current text attribute. setColor keeps the background bits and takes the
// foreground colour's low four bits; colours above 15 add the blink bit 128.
void setColor(uint8_t colour);
// The attribute setColor(colour) makes of the attribute current.
inline constexpr uint8_t kBlinkBit = 0x80;
inline constexpr uint8_t colourAttribute(uint8_t colour, uint8_t current) {
  return uint8_t((current & 0x70) | (colour & 0x8F) | (colour > 15 ? kBlinkBit : 0));
}
void setAttribute(uint8_t attribute);
uint8_t attribute();

void clearScreen();
// Cursor, counted from 1 (column 1..80, row 1..25).
void gotoXY(int column, int row);
// Text in CP866. Direct writes into text memory, or BIOS character output
// after setDirectVideo(false) (which draws 8 x 8 characters in mode 13h).
void write(std::string_view cp866);
void writeLine(std::string_view cp866 = {});
void setDirectVideo(bool direct);

// Keyboard through the BIOS: keyPressed does not take the key; readKey waits
// for one and returns its character, an extended key as 0 and then its scan code.
bool keyPressed();
char readKey();

// Speaker through timer channel 2, and the millisecond delay.
void sound(uint16_t hz);
void noSound();
void delay(uint32_t ms);

}  // namespace text

}  // namespace platform
