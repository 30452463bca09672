// Whole-file reading, all-or-nothing writing and the one-line failure report of the asset kit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace assetkit {

using Bytes = std::vector<uint8_t>;

// What is wrong with a file: what() is "FILE: WHAT".
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws the Failure of a file; the kit's programs report it and end (see runReportingFailure).
[[noreturn]] void fail(const std::string& file, const std::string& what);

// Runs a program's body: a Failure is printed as "PROGRAM: FILE: WHAT" on one
// line and ends the program with exit code 1; otherwise the body's code.
int runReportingFailure(const char* program, const std::function<int()>& body);

// The whole file, or fail() naming it.
Bytes readFile(const std::string& path);

// Writes the bytes under a temporary name beside path and renames it into place,
// so a reader never sees a half-written file and a failure leaves none behind.
void writeFileAtomically(const std::string& path, const Bytes& bytes);

// Little-endian fields.
inline uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t get32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24; }
inline void put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void put32(uint8_t* p, uint32_t v) { put16(p, v); put16(p + 2, v >> 16); }
inline void append16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
inline void append32(Bytes& b, uint32_t v) { append16(b, v); append16(b, v >> 16); }

}  // namespace assetkit
