// Text helpers the Wine test programs share: UTF-8 to UTF-16, and a UTF-16 string as a JSON
// string literal (ASCII only, everything else escaped) for the runner to read.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace tvx::winetest {

inline std::wstring Widen(const char* s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
  return w;
}

inline std::string Json(const std::wstring& w) {
  std::string out = "\"";
  for (wchar_t c : w) {
    if (c == L'"' || c == L'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7E) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

} // namespace tvx::winetest
