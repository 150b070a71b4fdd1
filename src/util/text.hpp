#pragma once
// Unicode helpers over UTF-8 text (ICU supplies the character properties).
#include <string>
#include <string_view>
#include <vector>

namespace zt {

bool is_valid_utf8(std::string_view bytes);

// Decodes UTF-8, putting U+FFFD in place of each invalid sequence.
std::string utf8_lossy(std::string_view bytes);

// Removes leading and trailing characters with the Unicode White_Space property.
std::string trim_unicode(std::string_view text);

// The words of a text: runs of characters between Unicode White_Space characters.
std::vector<std::string> split_unicode_whitespace(std::string_view text);

// Trims ASCII blanks, tabs, carriage returns and line feeds only.
std::string_view trim_ascii(std::string_view text);

// The first `n` Unicode characters (code points) of valid UTF-8 text.
std::string first_chars(std::string_view text, size_t n);
}  // namespace zt
