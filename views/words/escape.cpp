// Bytes as text that stays on one line and in one field.
#include "escape.h"

#include "text_line.h"

#include <charconv>  // std::to_chars
#include <cstdio>    // std::snprintf

namespace tolv {

char* put_hex(char* out, unsigned char byte) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  *out++ = hex_digits[byte >> 4];
  *out++ = hex_digits[byte & 0xF];
  return out;
}

namespace {

// Whether `byte` is written as itself: printable ASCII but the backslash and the bytes of `also`.
// `also` is a byte or two: a loop over it, not a search call for each byte.
bool stands_as_itself(unsigned char byte, std::string_view also) {
  if (byte < 0x20 || byte > 0x7E || byte == '\\') return false;
  for (const char c : also) {
    if (static_cast<unsigned char>(c) == byte) return false;
  }
  return true;
}

}  // namespace

char* put_escaped(char* out, unsigned char byte, std::string_view also) {
  if (byte == '\\') {
    *out++ = '\\';
    *out++ = '\\';
  } else if (stands_as_itself(byte, also)) {
    *out++ = static_cast<char>(byte);
  } else {
    *out++ = '\\';
    *out++ = 'x';
    out = put_hex(out, byte);
  }
  return out;
}

template <class Out>
void append_escaped(Out& out, const unsigned char* bytes, std::size_t size, std::string_view also) {
  // Runs of bytes that stand as themselves go in whole; the others one by one.
  for (std::size_t i = 0; i < size;) {
    std::size_t run = i;
    while (run < size && stands_as_itself(bytes[run], also)) ++run;
    out.append(reinterpret_cast<const char*>(bytes) + i, run - i);
    if (run == size) return;
    char text[max_escaped];
    const char* const end = put_escaped(text, bytes[run], also);
    out.append(text, static_cast<std::size_t>(end - text));
    i = run + 1;
  }
}

template <class Out>
void append_number(Out& out, std::uint64_t number) {
  char digits[20];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
  out.append(digits, static_cast<std::size_t>(end.ptr - digits));
}

template void append_escaped(std::string&, const unsigned char*, std::size_t, std::string_view);
template void append_escaped(TextLine&, const unsigned char*, std::size_t, std::string_view);
template void append_number(std::string&, std::uint64_t);
template void append_number(TextLine&, std::uint64_t);

void append_c_string(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(byte));
      out += octal;
    } else {
      out += c;
    }
  }
}

}  // namespace tolv
