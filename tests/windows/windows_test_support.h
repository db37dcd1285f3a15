// What the Windows tests share: the COM port their script maps (--com N), and a window's class and place.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velmo::test {

// The COM port number that the script put the simulated chip behind.
inline unsigned& comNumber() {
  static unsigned n = 5;
  return n;
}

// Reads the options after gtest's own: --com N, nothing else. False, with
// the option named on standard error, for anything else.
inline bool takeComOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--com") == 0 && i + 1 < argc) {
      comNumber() = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return false;
    }
  }
  return true;
}

inline std::wstring className(HWND hwnd) {
  std::array<wchar_t, 64> buf{};
  ::GetClassNameW(hwnd, buf.data(), static_cast<int>(buf.size()));
  return buf.data();
}

// A child window's rectangle in its parent's client coordinates.
inline RECT rectInParent(HWND child) {
  RECT r;
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(HWND_DESKTOP, ::GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace velmo::test
