// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the services: the text service, Ctrl-Break, run-time errors, heap, XMS and DOS files.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "headless_run.h"
#include "platform/byte_order.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "tests/support/on_pc.h"

namespace platform {
namespace {

// Splits at line feeds. std::getline gives no extra empty entry after a final line feed, so 25
// rows that each end in one come back as 25 entries. An empty text gives an empty vector, so a
// caller that indexes [0] relies on there being some output.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(Cp866, MatchesTheSystemsCodePageTableBothWays) {
  // iconv_open takes the target code first and the source second, so this converter turns CP866
  // bytes into UTF-8. It is the independent reference for both directions of the cp866 functions.
  iconv_t convert = iconv_open("UTF-8", "CP866");
  if (convert == iconv_t(-1)) GTEST_SKIP() << "no CP866 converter on this system";
  // The loop begins at 0x20, so the control codes below the space are not compared.
  for (int byte = 0x20; byte < 0x100; ++byte) {
    char in = char(byte), out[8] = {};
    char* inPointer = &in;
    char* outPointer = out;
    // iconv moves both pointers on and lowers both counts as it converts, so all four are set up
    // again for each byte. What is missing from outLeft afterwards is the length of the UTF-8
    // sequence.
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(convert, &inPointer, &inLeft, &outPointer, &outLeft), size_t(-1)) << byte;
    const std::string utf8(out, sizeof out - outLeft);
    EXPECT_EQ(cp866::toUtf8(std::string(1, char(byte))), utf8) << byte;
    EXPECT_EQ(cp866::fromUtf8(utf8), std::string(1, char(byte))) << byte;
  }
  iconv_close(convert);
  // The euro sign is three bytes in UTF-8 but comes back as a single question mark: the
  // replacement goes by character, not by byte.
  EXPECT_EQ(cp866::fromUtf8("€ ok"), "? ok") << "outside the code page";
}

TEST(TextService, ColoursKeepTheBackgroundAndBlinkAbove15) {
  struct Case {
    uint8_t start, colour, expected;
  };
  // The results follow (start & 0x70) | (colour & 0x0F), plus 0x80 when the colour is above 15.
  // With start 0x17 and colour 0x1F that is 0x10 | 0x0F | 0x80 = 0x9F. With start 0x9E and colour
  // 3 the old blink bit goes and the background 1 stays, giving 0x13.
  const Case cases[] = {{0x07, 4, 0x04}, {0x07, 110, 0x8E}, {0x17, 2, 0x12}, {0x17, 0x1F, 0x9F}, {0x9E, 3, 0x13}};
  for (const Case& c : cases) {
    headless::runInProcess([&] {
      text::setAttribute(c.start);
      text::setColor(c.colour);
      // The casts to int make a failure print numbers; a uint8_t would be streamed as a character.
      EXPECT_EQ(text::attribute(), c.expected) << int(c.start) << " " << int(c.colour);
    });
  }
}

TEST(TextService, Cp866TextAttributesAndTheTrace) {
  const auto r = headless::runInProcess([] {
    EXPECT_EQ(text::attribute(), 0x07) << "the attribute of the blank screen at start";
    text::setColor(4);
    text::write(cp866::fromUtf8("Внимание!"));
    text::setColor(3);
    text::writeLine(cp866::fromUtf8("Только эта версия"));
    text::setColor(110);
    text::write("blink");
  });
  const auto screen = lines(r.finalText);
  ASSERT_EQ(screen.size(), 25u);
  EXPECT_EQ(screen[0], "Внимание!Только эта версия");
  EXPECT_EQ(screen[1], "blink");
  const auto& attrs = r.finalAttr;
  ASSERT_EQ(attrs.size(), 25u);
  // Each cell is two hexadecimal digits, so a row of 80 columns has 160 characters and column c
  // (from 0) starts at 2 * c.
  EXPECT_EQ(attrs[0].size(), 160u);
  EXPECT_EQ(attrs[0].substr(0, 4), "0404");
  // The first text is nine characters long, so the second begins in the tenth cell, at digit 9 * 2
  // = 18. This also shows that cells are counted in characters, not in UTF-8 bytes.
  EXPECT_EQ(attrs[0].substr(18, 4), "0303");
  EXPECT_EQ(attrs[1].substr(0, 2), "8E");
  const auto texts = r.eventLines("text");
  // One event for each write: the colour changes add none, and the line end of writeLine is part
  // of its text's event.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("\"row\":1,\"col\":1,\"attr\":4,\"s\":\"Внимание!\""), std::string::npos);
  EXPECT_NE(texts[1].find("\"row\":1,\"col\":10,\"attr\":3,\"s\":\"Только эта версия\\n\""), std::string::npos);
  // The trace gives attributes in decimal: 142 is 0x8E, which is colour 110 (0x6E) as low digit E
  // with the blink bit.
  EXPECT_NE(texts[2].find("\"attr\":142"), std::string::npos);
  // The last write has no line end of its own, yet the standard output closes with one.
  EXPECT_EQ(r.stdoutText, "Внимание!Только эта версия\nblink\n");
}

TEST(TextService, WrapsAtColumn80AndScrollsAtTheBottom) {
  const auto r = headless::runInProcess([] {
    text::write(std::string(85, 'x'));
    text::writeLine();
    for (int i = 1; i <= 30; ++i) text::writeLine("line " + std::to_string(i));
  });
  const auto screen = lines(r.finalText);
  ASSERT_EQ(screen.size(), 25u);
  // 32 line ends in all: the last 24 lines stay, and the cursor row below them is blank.
  EXPECT_EQ(screen[0], "line 7");
  EXPECT_EQ(screen[23], "line 30");
  EXPECT_EQ(screen[24], "");
}

TEST(TextService, BiosOutputLeavesTheSameScreenAsDirectWrites) {
  auto body = [](bool direct) {
    // The flag is captured by value because the returned lambda runs after body has returned; a
    // reference to the parameter would dangle by then.
    return [direct] {
      text::setDirectVideo(direct);
      text::setColor(2);
      // Columns and rows count from 1. Columns 70 to 80 take 11 of the 15 characters, and the
      // other 4 wrap to the start of row 25, where the next text joins them.
      text::gotoXY(70, 24);
      text::write(std::string(15, 'w'));  // wraps into the last row
      text::writeLine(cp866::fromUtf8("да"));
      text::writeLine("scrolled");
    };
  };
  const auto direct = headless::runInProcess(body(true));
  const auto bios = headless::runInProcess(body(false));
  // Two line ends at the bottom scrolled the screen up twice.
  EXPECT_EQ(lines(direct.finalText)[21], std::string(69, ' ') + std::string(11, 'w'));
  EXPECT_EQ(lines(direct.finalText)[22], "wwwwда");
  EXPECT_EQ(lines(direct.finalText)[23], "scrolled");
  EXPECT_EQ(bios.finalText, direct.finalText);
  // The attributes are compared as well as the text, so the rows that scrolling brings in must
  // also have the same colours by both ways of output.
  EXPECT_EQ(bios.finalAttr, direct.finalAttr);
}

TEST(TextService, CtrlBreakStopsAtTheNextReadOrWrite) {
  struct Case {
    const char* name;
    bool graphics;
    bool byRead;
  };
  const Case cases[] = {{"write", false, false}, {"read", false, true}, {"graphics", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool after = false;
    const auto r = headless::runInProcess(
        [&] {
          if (c.graphics) {
            // Interrupt 10h with AH = 0 sets the video mode in AL; 13h is the 320 by 200 graphics
            // mode with 256 colours.
            Regs m;
            m.ax = 0x0013;
            interrupt(0x10, m);
          }
          // Waiting past the scripted time makes sure the break has already come when the read or
          // write below begins.
          text::delay(200);  // the break comes at 100 ms
          if (c.byRead) {
            text::readKey();
          } else {
            text::write("not shown");
          }
          // Reached only if the read or write returns. The run must end inside that call, so the
          // flag has to stay false.
          after = true;
        },
        {.script = "100 ctrl-break\n"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_FALSE(after);
    // The graphics case has just the mode event of its own interrupt call: the stop does not
    // switch back to text mode.
    EXPECT_EQ(r.eventLines("mode").size(), c.graphics ? 1u : 0u) << "the mode stays";
    const auto texts = r.eventLines("text");
    // The single text event is the ^C line, so the text of the interrupted write was not recorded
    // at all.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("\"s\":\"^C\\n\""), std::string::npos);
    if (!c.graphics) {
      EXPECT_EQ(lines(r.finalText)[0], "^C");
    }
    // The break shows in the trace as a key event with scan code 0 and character 0, also in the
    // cases that do not read a key.
    EXPECT_NE(r.traceText.find("\"ev\":\"key\",\"scan\":0,\"char\":0"), std::string::npos);
  }
}

// "Runtime error NNN at SSSS:OOOO." with upper-case hexadecimal digits.
bool isReport(const std::string& line, const char* number) {
  const std::string head = std::string("Runtime error ") + number + " at ";
  // After the head come exactly 10 characters: four digits, a colon, four digits and a full stop.
  // The length is tested first, so the indexing that follows stays within the line.
  if (line.size() != head.size() + 10 || line.rfind(head, 0) != 0 || line[head.size() + 4] != ':' || line.back() != '.')
    return false;
  // Stops before the final full stop and skips the colon. The cast to uint8_t keeps a negative
  // char out of std::isdigit, where it would be undefined; lower-case a to f fail the test.
  for (size_t i = head.size(); i < line.size() - 1; ++i)
    if (i != head.size() + 4 && !std::isdigit(uint8_t(line[i])) && (line[i] < 'A' || line[i] > 'F')) return false;
  return true;
}

TEST(RuntimeError, ReportFormatAndExitCode) {
  struct Case {
    int code;
    std::function<void()> body;
  };
  // The third case asks for one byte more than the heap's maximum, so it fails whatever the heap's
  // state, and with the heap's own error 203.
  const Case cases[] = {{2, [] { dos::runtimeError(2); }},
                        {100, [] { dos::runtimeError(100); }},
                        {203, [] { dos::heapAllocOrRuntimeError(kHeapMaxBytes + 1); }}};
  for (const Case& c : cases) {
    const auto r = headless::runInProcess(c.body);
    EXPECT_EQ(r.exitCode, c.code);
    char number[8];
    // The report pads its number to three digits, so code 2 has to appear as 002 while the exit
    // code stays plain 2.
    std::snprintf(number, sizeof number, "%03d", c.code);
    EXPECT_TRUE(isReport(lines(r.finalText)[0], number)) << lines(r.finalText)[0];
    EXPECT_TRUE(isReport(lines(r.stdoutText).at(0), number));
  }
  // The address belongs to the call site: the same site reports the same address.
  auto fromOneSite = [] { dos::runtimeError(100); };
  // Both runs call the one lambda, so they share a call site, and comparing the whole screens
  // compares the addresses too.
  EXPECT_EQ(headless::runInProcess(fromOneSite).finalText, headless::runInProcess(fromOneSite).finalText);
}

// Every run (a rewind's too) starts on the same megabyte, whatever the run
// before it wrote and wherever: pages written, pages only read, pages read
// and then written, the first and the last byte. The reset leaves out what it
// can tell was never written, so the runs after compare every byte with what
// the first run started on.
TEST(Memory, EachRunStartsOnTheSameBytesWhateverTheRunBeforeWrote) {
  constexpr uint32_t kPageBytes = 4096;
  // Static, so that the lambdas below can use them without a capture and the first copy outlives
  // its run.
  static std::vector<uint8_t> started, startedAgain;
  headless::runInProcess([] {
    uint8_t* m = linear(0);
    started.assign(m, m + kAddressSpaceBytes);
    // Volatile keeps the compiler from dropping the reads, which would turn the pages that are
    // only read into pages not touched.
    volatile uint8_t seen = 0;
    for (uint32_t page = 0; page < kAddressSpaceBytes / kPageBytes; ++page) {
      // The byte touched moves by 37 from page to page and wraps within the page: page 1 uses
      // offset 37, page 111 uses 4107 % 4096 = 11. A reset that looked at one fixed place in a
      // page would be caught.
      uint8_t* at = m + page * kPageBytes + page * 37 % kPageBytes;
      switch (page % 4) {
        case 0: break;                                 // not looked at
        // The complement always differs from the old byte, so this page is sure to have changed.
        case 1: *at = uint8_t(~*at); break;            // written
        case 2: seen = uint8_t(seen + *at); break;     // only read
        case 3: *at = uint8_t(seen + *at + 1); break;  // read, then written
      }
    }
    m[0] = uint8_t(~m[0]);
    m[kAddressSpaceBytes - 1] = uint8_t(~m[kAddressSpaceBytes - 1]);
  });
  // The first pass follows a run that wrote all over memory, the second a run that only read every
  // byte.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "the run after" : "the run after that");
    headless::runInProcess([] {
      const uint8_t* m = linear(0);
      startedAgain.assign(m, m + kAddressSpaceBytes);
    });
    // Must stop the test on a difference: std::mismatch below takes no end for the second range
    // and would read past a shorter one.
    ASSERT_EQ(startedAgain.size(), started.size());
    const auto differ = std::mismatch(started.begin(), started.end(), startedAgain.begin());
    EXPECT_TRUE(differ.first == started.end()) << "first difference at " << (differ.first - started.begin());
  }
}

TEST(Heap, ExactCarvingFirstFitAndCoalescing) {
  headless::runInProcess(
      [] {
        // The heap is set to 1000 bytes by the environment given at the end of the call, so the
        // offsets below can be worked out by hand.
        uint8_t* base = linear(kHeapLinear);
        EXPECT_EQ(dos::heapLargestFree(), 1000);
        uint8_t* a = static_cast<uint8_t*>(dos::heapAlloc(100));
        uint8_t* b = static_cast<uint8_t*>(dos::heapAlloc(201));
        uint8_t* c = static_cast<uint8_t*>(dos::heapAlloc(300));
        EXPECT_EQ(a, base);
        EXPECT_EQ(b, base + 100) << "no rounding, no overhead";
        EXPECT_EQ(c, base + 301);
        EXPECT_EQ(dos::heapLargestFree(), 399);
        // Leaves a hole of 201 bytes at offset 100 beside the tail of 399 at 601: 600 bytes free
        // in all, but the largest block is still the tail.
        dos::heapFree(b, 201);
        EXPECT_EQ(dos::heapLargestFree(), 399);
        EXPECT_EQ(dos::heapTotalFree(), 600);
        // The 150 bytes go into the hole, the first block large enough, and leave 51 bytes at
        // offset 250.
        EXPECT_EQ(dos::heapAlloc(150), base + 100) << "first fit";
        // 450 bytes are free here, 51 and 399, but no single block holds 400, so the result is
        // null and the run goes on.
        EXPECT_EQ(dos::heapAlloc(400), nullptr);
        EXPECT_EQ(dos::heapAlloc(399), base + 601) << "exactly the largest block";
        EXPECT_EQ(dos::heapLargestFree(), 51);
        dos::heapFree(a, 100);
        // This block lies between the freed 100 bytes at 0 and the 51 at 250, so it has to merge
        // on both sides: 100 + 150 + 51 = 301.
        dos::heapFree(base + 100, 150);
        EXPECT_EQ(dos::heapLargestFree(), 301) << "freed neighbours merge";
        dos::heapFree(c, 300);
        dos::heapFree(base + 601, 399);
        EXPECT_EQ(dos::heapLargestFree(), 1000);
      },
      {.env = {{"BORVIK_HEAP", "1000"}}});
}

TEST(Heap, FreeingWhatWasNotAllocatedIsARuntimeError) {
  const auto r = headless::runInProcess([] {
    void* p = dos::heapAlloc(64);
    // The caller gives the size back with the pointer, and the two must match the allocation: 32
    // for a block of 64 ends the run with error 204.
    dos::heapFree(p, 32);
  });
  EXPECT_EQ(r.exitCode, 204);
}

struct XmsCall {
  uint8_t function;
  uint16_t dx;
  uint16_t ax;  // expected
  uint8_t bl;   // expected when ax is 0
};

// Calls the extended memory driver as a DOS program does: interrupt 2Fh with AX = 4310h gives the
// entry point in ES:BX, and the function number goes in AH of a far call. Returns AX, which is 1
// on success and 0 on failure; bl is overwritten by every call and is an error code only after a
// 0.
uint16_t xmsCall(uint8_t function, uint16_t dx, uint8_t& bl, uint16_t* dxOut = nullptr) {
  Regs e;
  e.ax = 0x4310;
  interrupt(0x2F, e);
  Regs r;
  r.ax = uint16_t(function << 8);
  r.dx = dx;
  farCall(e.es, e.bx, r);
  bl = r.bl();
  if (dxOut) *dxOut = r.dx;
  return r.ax;
}

// A move through a record in the data segment.
uint16_t xmsMove(uint32_t length, uint16_t srcHandle, uint32_t srcOffset, uint16_t dstHandle, uint32_t dstOffset,
                 uint8_t& bl) {
  // The record is packed: length at 0, source handle at 4, source offset at 6, destination handle
  // at 10, destination offset at 12, 16 bytes in all. The fields are stored one by one because a
  // C++ struct would pad the offset at 6 to 8. It lies in the data segment because the driver
  // takes it by DS:SI.
  uint8_t* record = static_cast<uint8_t*>(dataSegmentAlloc(16));
  byteorder::putLe32(record, length);
  byteorder::putLe16(record + 4, srcHandle);
  byteorder::putLe32(record + 6, srcOffset);
  byteorder::putLe16(record + 10, dstHandle);
  byteorder::putLe32(record + 12, dstOffset);
  Regs e;
  e.ax = 0x4310;
  interrupt(0x2F, e);
  // A far address holds the segment in its high word and the offset in its low word. A move with
  // handle 0 uses the same form in place of a block offset, to mean conventional memory.
  const uint32_t far = farAddressOf(record);
  Regs r;
  r.ax = 0x0B00;
  r.ds = uint16_t(far >> 16);
  r.si = uint16_t(far);
  farCall(e.es, e.bx, r);
  bl = r.bl();
  return r.ax;
}

TEST(Xms, FunctionsAndErrorCodes) {
  headless::runInProcess(
      [] {
        Regs check;
        check.ax = 0x4300;
        interrupt(0x2F, check);
        EXPECT_EQ(check.al(), 0x80);
        uint8_t bl;
        uint16_t dx;
        // Function 08h returns the largest free block in AX and the total free in DX, both in KB;
        // in an unused pool they are equal.
        EXPECT_EQ(xmsCall(0x08, 0, bl, &dx), 64);
        EXPECT_EQ(dx, 64);
        EXPECT_EQ(xmsCall(0x09, 65, bl), 0);
        EXPECT_EQ(bl, 0xA0);
        ASSERT_EQ(xmsCall(0x09, 4, bl, &dx), 1);
        // Kept apart because the next query overwrites dx.
        const uint16_t handle = dx;
        EXPECT_EQ(xmsCall(0x08, 0, bl, &dx), 60);

        // A round trip of conventional bytes through the block.
        uint8_t* buffer = static_cast<uint8_t*>(dataSegmentAlloc(8));
        std::memcpy(buffer, "abcdefgh", 8);
        const uint32_t far = farAddressOf(buffer);
        // The block has 4096 bytes, so 8 bytes at 4088 end exactly at its end, which is still
        // allowed.
        EXPECT_EQ(xmsMove(8, 0, far, handle, 4088, bl), 1);
        std::memset(buffer, 0, 8);
        // Starting at 4090 skips "ab", so six letters arrive and the last two bytes of the buffer
        // keep the zeros of the memset.
        EXPECT_EQ(xmsMove(6, handle, 4090, 0, far, bl), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 8), std::string("cdefgh\0\0", 8));

        // A move into a heap block stops at the block's end: its neighbour keeps its bytes.
        uint8_t* block = static_cast<uint8_t*>(dos::heapAlloc(10));
        uint8_t* neighbour = static_cast<uint8_t*>(dos::heapAlloc(10));
        ASSERT_EQ(neighbour, block + 10);
        std::memset(neighbour, 'n', 10);
        // The source covers 4080 to 4095 with the letters from 4088 on, so bytes 8 and 9 of the
        // heap block become "ab". The other six bytes are dropped, and the call still reports
        // success.
        EXPECT_EQ(xmsMove(16, handle, 4080, 0, farAddressOf(block), bl), 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block) + 8, 2), "ab");
        EXPECT_EQ(std::string(reinterpret_cast<char*>(neighbour), 10), std::string(10, 'n'));
        dos::heapFree(neighbour, 10);
        dos::heapFree(block, 10);

        struct Move {
          uint32_t length;
          uint16_t srcHandle;
          uint32_t srcOffset;
          uint16_t dstHandle;
          uint32_t dstOffset;
          uint8_t error;
        };
        // Each move breaks one rule, and BL tells which side is at fault. For the last, FFFF:00F8
        // is 0xFFFF0 + 0xF8 = 0x1000E8, beyond the megabyte; for the one before it, 4090 + 8 =
        // 4098 passes the block's 4096.
        const Move moves[] = {
            {7, 0, far, handle, 0, 0xA7},         // odd length
            {8, 9, 0, 0, far, 0xA3},              // source handle not allocated
            {8, handle, 4097, 0, far, 0xA4},      // source offset beyond the block
            {8, 0, far, 7, 0, 0xA5},              // destination handle
            {8, 0, far, handle, 5000, 0xA6},      // destination offset beyond the block
            {8, 0, far, handle, 4090, 0xA7},      // runs past the end of the block
            {8, 0, 0xFFFF00F8, handle, 0, 0xA4},  // conventional address past 1 MB
        };
        for (const Move& m : moves) {
          EXPECT_EQ(xmsMove(m.length, m.srcHandle, m.srcOffset, m.dstHandle, m.dstOffset, bl), 0);
          EXPECT_EQ(bl, m.error) << m.length << " " << m.srcOffset << " " << m.dstOffset;
        }

        EXPECT_EQ(xmsCall(0x0A, 9, bl), 0);
        EXPECT_EQ(bl, 0xA2);
        EXPECT_EQ(xmsCall(0x0C, handle, bl), 0);
        EXPECT_EQ(bl, 0x80) << "lock is not implemented";
        EXPECT_EQ(xmsCall(0x0A, handle, bl), 1);
        EXPECT_EQ(xmsCall(0x0A, handle, bl), 0) << "freed twice";
        EXPECT_EQ(xmsCall(0x08, 0, bl), 64);
        // A block of 0 KB uses up a handle but no memory, so these calls run out of the 32 handles
        // while the pool is still free, and the error is A1 rather than A0.
        for (int i = 0; i < 32; ++i) ASSERT_EQ(xmsCall(0x09, 0, bl), 1);
        EXPECT_EQ(xmsCall(0x09, 0, bl), 0);
        EXPECT_EQ(bl, 0xA1);
      },
      {.env = {{"BORVIK_XMS_KB", "64"}}});
}

// A run's extended memory starts as zeros, though the run before (a rewound
// one) left its bytes in the block of the same handle, and in a larger one.
TEST(Xms, ABlockReadsZeroWhateverTheRunBeforeLeftInIt) {
  static uint16_t firstHandle = 0;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    headless::runInProcess(
        [run] {
          uint8_t bl;
          uint16_t dx;
          // The first run's block is the larger: the later ones fit in its storage.
          ASSERT_EQ(xmsCall(0x09, run == 0 ? 8 : 4, bl, &dx), 1);
          if (run == 0) firstHandle = dx;
          // The check on old bytes means something only if the run gets the same handle as the one
          // before.
          EXPECT_EQ(dx, firstHandle) << "the first free handle, as in the run before";
          constexpr uint32_t kBytes = 4096;
          uint8_t* buffer = static_cast<uint8_t*>(dos::heapAlloc(kBytes));
          ASSERT_NE(buffer, nullptr);
          // Filled with a value other than zero, so that the zeros counted below must have come
          // from the block.
          std::memset(buffer, 0xEE, kBytes);
          ASSERT_EQ(xmsMove(kBytes, dx, 0, 0, farAddressOf(buffer), bl), 1);
          EXPECT_EQ(std::count(buffer, buffer + kBytes, 0), kBytes) << "zeros where the run before wrote";
          // Bytes left behind for the next run, in the block's first and last 4 KB.
          std::memset(buffer, 0x5A, kBytes);
          ASSERT_EQ(xmsMove(kBytes, 0, farAddressOf(buffer), dx, 0, bl), 1);
          ASSERT_EQ(xmsMove(kBytes, 0, farAddressOf(buffer), dx, (run == 0 ? 8 : 4) * 1024 - kBytes, bl), 1);
          // Reads the last part back to prove the bytes were really stored. In an 8 KB block it
          // starts at 4096; in a 4 KB block at 0, where the first and last part are the same
          // bytes. The block is not freed, so the next run meets it as it was left.
          ASSERT_EQ(xmsMove(kBytes, dx, (run == 0 ? 8 : 4) * 1024 - kBytes, 0, farAddressOf(buffer), bl), 1);
          EXPECT_EQ(std::count(buffer, buffer + kBytes, 0x5A), kBytes);
        },
        {.env = {{"BORVIK_XMS_KB", "64"}}});
  }
}

TEST(Xms, QueryOfALargePoolReportsAtMost65535Kb) {
  headless::runInProcess(
      [] {
        uint8_t bl;
        uint16_t dx;
        EXPECT_EQ(xmsCall(0x08, 0, bl, &dx), 0xFFFF) << "65537 KB, not wrapped to 1";
        EXPECT_EQ(dx, 0xFFFF);
        // Taking 3 KB brings the pool to 65534 KB, just under what 16 bits can hold, so the true
        // figure shows again.
        ASSERT_EQ(xmsCall(0x09, 3, bl), 1);
        EXPECT_EQ(xmsCall(0x08, 0, bl, &dx), 65534);
        EXPECT_EQ(dx, 65534);
      },
      {.env = {{"BORVIK_XMS_KB", "65537"}}});
}

TEST(Xms, AbsentDriver) {
  headless::runInProcess(
      [] {
        Regs check;
        check.ax = 0x4300;
        interrupt(0x2F, check);
        // A pool of 0 KB means no driver at all: the installation check answers 0 in AL instead of
        // 80h.
        EXPECT_EQ(check.al(), 0x00);
      },
      {.env = {{"BORVIK_XMS_KB", "0"}}});
}

TEST(DosFiles, CaseInsensitiveReadOnlyFilesOfTheCurrentDirectory) {
  const std::string dir = headless::scratch("dos").string();
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/Kel1.KEL", std::ios::binary) << "0123456789";
  // DOS had no FIFOs: one is a file not found, never an open that waits for a writer.
  ASSERT_EQ(::mkfifo((dir + "/Pipe.KEL").c_str(), 0644), 0);
  std::filesystem::create_directories(dir + "/folder.kel");
  const auto previous = std::filesystem::current_path();
  // openFile looks in the current directory, so the test moves there, and goes back before its
  // later ASSERT lines, which could leave the function early.
  std::filesystem::current_path(dir);
  const auto r = headless::runInProcess([] {
    const int h = dos::openFile("kel1.kel");
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos::fileSize(h), 10u);
    char buffer[16] = {};
    EXPECT_EQ(dos::readFile(h, buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer), "0123");
    EXPECT_TRUE(dos::seekFile(h, 8));
    EXPECT_EQ(dos::readFile(h, buffer, 16), 2u) << "a short read at the end";
    EXPECT_EQ(dos::filePosition(h), 10u);
    // A read never runs past the heap block it lands in.
    void* block = dos::heapAlloc(3);
    EXPECT_TRUE(dos::seekFile(h, 0));
    // The file has 10 bytes to give, but the heap block has 3, so the read is cut to 3 and reports
    // that.
    EXPECT_EQ(dos::readFile(h, block, 10), 3u);
    EXPECT_TRUE(dos::closeFile(h));
    // A handle is good for one close; the second fails with 6, the DOS code for an invalid handle.
    EXPECT_FALSE(dos::closeFile(h));
    EXPECT_EQ(dos::lastError(), 6);
    // A name with a path is refused even where it leads to a file that exists, as ./kel1.kel does
    // here.
    for (const char* bad :
         {"../kel1.kel", "./kel1.kel", "sub\\kel1.kel", "missing.kel", "", "Pipe.KEL", "pipe.kel", "folder.kel"}) {
      EXPECT_EQ(dos::openFile(bad), -1) << bad;
      EXPECT_EQ(dos::lastError(), 2);
    }
  });
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  const auto opens = r.eventLines("open");
  // One event for the good open and one for each of the eight bad names, the empty one included.
  ASSERT_EQ(opens.size(), 9u);
  EXPECT_NE(opens[0].find("\"name\":\"kel1.kel\",\"ok\":true"), std::string::npos);
  EXPECT_NE(opens[1].find("\"ok\":false"), std::string::npos);
}

// Reads of a file three times the size of the read-ahead window, at places
// and of sizes that start, end and straddle the window's edges, after seeks
// back and forth, and longer than the window: each gets the file's own
// bytes, worked out from the pattern it was written with.
TEST(DosFiles, ReadsOfEverySizeAndPlaceGetTheFilesBytes) {
  constexpr uint32_t kFileBytes = 3 * 0x10000 + 123;
  // The shifted terms make the pattern differ where i * 7 repeats: places 256 bytes apart differ
  // through i >> 8, and places 0x10000 apart through i >> 16, so a byte taken from the wrong
  // window shows.
  auto byteAt = [](uint32_t i) { return uint8_t((i * 7) ^ (i >> 8) ^ (i >> 16)); };
  const std::string dir = headless::scratch("dos-reads").string();
  std::filesystem::create_directories(dir);
  {
    // The inner block closes the stream, so the whole file is written out before the run opens it.
    std::ofstream out(dir + "/big.dat", std::ios::binary);
    for (uint32_t i = 0; i < kFileBytes; ++i) out.put(char(byteAt(i)));
  }
  struct Read {
    uint32_t seekTo;  // UINT32_MAX: read on from where the last read ended
    uint32_t count;
  };
  constexpr uint32_t kOn = UINT32_MAX;
  static const std::vector<Read> reads = {
      {0, 128},
      {kOn, 10000},
      {kOn, 10000},
      {kOn, 50000},
      {kOn, 1},
      {0xFFFF, 2},
      {100, 300},
      {kOn, 0},
      {0x1FFF0, 0x10000},
      {kOn, 0x10001},
      {5, 0x20000},
      {0x10000, 1},
      {0x2FFFF, 200},
      {kFileBytes - 10, 100},
      {kFileBytes, 5},
      {kFileBytes + 9, 5},
      {3, 3},
      {kOn, 65535},
  };
  static std::vector<std::pair<uint32_t, std::vector<uint8_t>>> got;  // where each read started, what it got
  // The vector is static and keeps its contents if the test is repeated in one process.
  got.clear();
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  headless::runInProcess([] {
    const int h = dos::openFile("big.dat");
    ASSERT_GE(h, 0);
    for (const Read& r : reads) {
      if (r.seekTo != kOn) {
        ASSERT_TRUE(dos::seekFile(h, r.seekTo));
      }
      const uint32_t from = dos::filePosition(h);
      // The 16 extra bytes and the fill of A5 show a write beyond the count returned, also when
      // the read was short or got nothing.
      std::vector<uint8_t> buffer(r.count + 16, 0xA5);
      const uint32_t n = dos::readFile(h, buffer.data(), r.count);
      EXPECT_EQ(dos::filePosition(h), from + n);
      EXPECT_TRUE(std::all_of(buffer.begin() + n, buffer.end(), [](uint8_t b) { return b == 0xA5; }))
          << "nothing written past what was read";
      buffer.resize(n);
      got.emplace_back(from, buffer);
    }
    EXPECT_TRUE(dos::closeFile(h));
  });
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  // An ASSERT that fails inside the run leaves only the lambda, so got may be shorter than reads;
  // this stops the test before got[k] goes out of range.
  ASSERT_EQ(got.size(), reads.size());
  for (size_t k = 0; k < reads.size(); ++k) {
    const auto& [from, bytes] = got[k];
    // The comparison comes first because kFileBytes - from is unsigned and would wrap for the read
    // that starts 9 bytes past the end.
    const uint32_t expected = from < kFileBytes ? std::min(reads[k].count, kFileBytes - from) : 0;
    ASSERT_EQ(bytes.size(), expected) << "read " << k << " at " << from;
    for (uint32_t i = 0; i < bytes.size(); ++i)
      ASSERT_EQ(bytes[i], byteAt(from + i)) << "read " << k << ", byte " << i << " at " << from + i;
  }
}

// Fifteen handles: the next open fails with 4 when the file is there and
// with 2 when it is not. A folder of the name is not a file.
TEST(DosFiles, FifteenHandlesAndNoFolders) {
  const std::string dir = headless::scratch("dos-handles").string();
  std::filesystem::create_directories(dir + "/Folder.kel");
  std::ofstream(dir + "/a.kel", std::ios::binary) << "a";
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  headless::runInProcess([] {
    EXPECT_EQ(dos::openFile("folder.kel"), -1);
    EXPECT_EQ(dos::lastError(), 2);
    // Handles run from 5 to 19, since DOS keeps 0 to 4 for the standard devices. Each open of the
    // same file takes a handle of its own.
    for (int i = 0; i < 15; ++i) ASSERT_EQ(dos::openFile("A.KEL"), 5 + i);
    EXPECT_EQ(dos::openFile("a.kel"), -1);
    EXPECT_EQ(dos::lastError(), 4);
    EXPECT_EQ(dos::openFile("missing.kel"), -1);
    EXPECT_EQ(dos::lastError(), 2);
    // Handle 9 is in the middle of the range, so getting it back shows that a closed handle is
    // used again.
    EXPECT_TRUE(dos::closeFile(9));
    EXPECT_EQ(dos::openFile("a.kel"), 9) << "the freed handle again";
  });
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}

TEST(DosFiles, Arguments) {
  headless::runInProcess(
      [] {
        // The count leaves out the program's name and arguments start at 1. One with a space stays
        // whole, and an index past the last gives an empty string.
        EXPECT_EQ(dos::argCount(), 2);
        EXPECT_EQ(dos::arg(1), "-D");
        EXPECT_EQ(dos::arg(2), "x y");
        EXPECT_EQ(dos::arg(3), "");
      },
      {.args = {"-D", "x y"}});
}

}  // namespace
}  // namespace platform
