// SPDX-License-Identifier: GPL-2.0-or-later
// On Windows, the C++ library's narrow encoding is UTF-8, as the programs' strings are: std::filesystem's paths convert by it.
//
// The programs keep text and paths as UTF-8 in std::string, and their
// manifest (program.manifest) makes UTF-8 the process's code page, so that the
// C runtime's narrow calls (fopen, getenv, the arguments) speak UTF-8 too. The
// C++ library converts a narrow path to the system's wide one through
// std::codecvt<wchar_t, char>, which follows the C runtime's locale: in the
// "C" locale it widens byte by byte, and the runtime has no UTF-8 locale to
// set. These are that facet's members in UTF-8; the static link takes them in
// place of the library's own.
#include <windows.h>

#include <cwchar>
#include <locale>

namespace {

// The length of the UTF-8 sequence that starts with the byte, 0 when it cannot start one.
int sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

namespace std {

codecvt_base::result codecvt<wchar_t, char, mbstate_t>::do_out(state_type&, const intern_type* from,
                                                               const intern_type* fromEnd, const intern_type*& fromNext,
                                                               extern_type* to, extern_type* toEnd,
                                                               extern_type*& toNext) const {
  result r = ok;
  while (from < fromEnd) {
    // One character: a surrogate pair is two UTF-16 units.
    int units = 1;
    if (*from >= 0xD800 && *from <= 0xDBFF) {
      if (fromEnd - from < 2) {
        r = partial;
        break;
      }
      units = 2;
    }
    char bytes[4];
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, from, units, bytes, sizeof bytes, nullptr,
                                      nullptr);
    if (n <= 0) {
      r = error;
      break;
    }
    if (toEnd - to < n) {
      r = partial;
      break;
    }
    for (int i = 0; i < n; ++i) *to++ = bytes[i];
    from += units;
  }
  fromNext = from;
  toNext = to;
  return r;
}

codecvt_base::result codecvt<wchar_t, char, mbstate_t>::do_in(state_type&, const extern_type* from,
                                                              const extern_type* fromEnd, const extern_type*& fromNext,
                                                              intern_type* to, intern_type* toEnd,
                                                              intern_type*& toNext) const {
  result r = ok;
  while (from < fromEnd) {
    const int length = sequenceLength(static_cast<unsigned char>(*from));
    if (length == 0) {
      r = error;
      break;
    }
    if (fromEnd - from < length) {
      r = partial;
      break;
    }
    wchar_t units[2];
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, from, length, units, 2);
    if (n <= 0) {
      r = error;
      break;
    }
    if (toEnd - to < n) {
      r = partial;
      break;
    }
    for (int i = 0; i < n; ++i) *to++ = units[i];
    from += length;
  }
  fromNext = from;
  toNext = to;
  return r;
}

int codecvt<wchar_t, char, mbstate_t>::do_encoding() const throw() {
  return 0;  // variable length
}

int codecvt<wchar_t, char, mbstate_t>::do_max_length() const throw() { return 4; }

int codecvt<wchar_t, char, mbstate_t>::do_length(state_type&, const extern_type* from, const extern_type* end,
                                                 size_t max) const {
  // The bytes that make up at most max wide units of whole characters.
  const extern_type* start = from;
  size_t units = 0;
  while (from < end) {
    const int length = sequenceLength(static_cast<unsigned char>(*from));
    const size_t needed = length == 4 ? 2 : 1;
    if (length == 0 || end - from < length || units + needed > max) break;
    units += needed;
    from += length;
  }
  return int(from - start);
}

}  // namespace std
