// Bytes as text that stays on one line and in one field.
#include "escape.h"

namespace tolv {

char* put_hex(char* out, unsigned char byte) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  *out++ = hex_digits[byte >> 4];
  *out++ = hex_digits[byte & 0xF];
  // Returns the place after the two digits, with no NUL written, so calls can be chained.
  return out;
}

char* put_escaped(char* out, unsigned char byte, std::string_view also) {
  const bool printable = byte >= 0x20 && byte <= 0x7E;
  // The backslash is doubled so that a literal \x41 in the text can't be mistaken for an escape.
  if (byte == '\\') {
    *out++ = '\\';
    *out++ = '\\';
  } else if (printable && also.find(static_cast<char>(byte)) == std::string_view::npos) {
    *out++ = static_cast<char>(byte);
  } else {
    *out++ = '\\';
    *out++ = 'x';
    out = put_hex(out, byte);
  }
  return out;
}

void append_escaped(std::string& out, const unsigned char* bytes, std::size_t size,
                    std::string_view also) {
  for (std::size_t i = 0; i < size; ++i) {
    char text[max_escaped];
    // Takes the range from `text` to the returned end: 1, 2 or 4 characters.
    out.append(text, put_escaped(text, bytes[i], also));
  }
}

}  // namespace tolv
