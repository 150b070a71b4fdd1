/*
 * UTF-8 helpers that walk the bytes one code point at a time with ICU's U8 macros and test code
 * points against the White_Space property. Each function makes its own pass, and an ill-formed
 * sequence is refused, replaced, kept as word bytes or made to stop trimming, depending on the
 * function.
 */
#include "util/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace zt {

// Empty input is valid. The first ill-formed sequence, which U8_NEXT reports as a negative code
// point, makes the answer false.
bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(bytes.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(bytes.size());
  std::string out;
  out.reserve(bytes.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    // Each ill-formed sequence that U8_NEXT stepped over becomes the three UTF-8 bytes of U+FFFD,
    // and well-formed ones are copied byte for byte.
    if (c < 0) out += "\xEF\xBF\xBD";
    else out.append(bytes.data() + start, static_cast<size_t>(i - start));
  }
  return out;
}

std::string trim_unicode(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, n, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    begin = next;
  }
  int32_t end = n;
  // Stopping at begin means an all-blank text gives an empty string without the two scans
  // crossing.
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s, 0, prev, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = prev;
  }
  return std::string(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
}

std::vector<std::string> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string> words;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  std::string current;
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    // Ill-formed bytes fall to the else branch and count as word bytes, and a run of blanks adds
    // no empty word.
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.data() + start, static_cast<size_t>(i - start));
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// The result points into the caller's text, which must outlive it.
std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view ws = " \t\r\n";
  auto b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = text.find_last_not_of(ws);
  return text.substr(b, e - b + 1);
}

std::string first_chars(std::string_view text, size_t count) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  for (size_t k = 0; k < count && i < n; ++k) U8_FWD_1(s, i, n);
  return std::string(text.substr(0, static_cast<size_t>(i)));
}

}  // namespace zt
