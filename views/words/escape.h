// Bytes as text that stays on one line and in one field: the one way the tools escape a byte.
#pragma once

#include <cstddef>  // std::size_t
#include <cstdint>  // std::uint64_t
#include <string>
#include <string_view>

namespace tolv {

// A byte is written as itself where it is printable ASCII (0x20 to 0x7E), a backslash as \\, and
// every other byte as \xNN with two lower-case hex digits. `also` names printable bytes that
// must not stand as themselves in the caller's field (a space in a listing's column, a double
// quote in quoted text): they are written as \xNN too.

// Stores the two lower-case hex digits of `byte` at `out`; returns their end.
char* put_hex(char* out, unsigned char byte);

// Stores the escaped form of `byte` at `out` (at most 4 bytes); returns its end.
char* put_escaped(char* out, unsigned char byte, std::string_view also = {});

// Appends `size` bytes at `bytes`, escaped, to `out`: a std::string or a TextLine.
template <class Out>
void append_escaped(Out& out, const unsigned char* bytes, std::size_t size,
                    std::string_view also = {});

// Appends `text` as the inside of a C string: a double quote and a backslash escaped, a line
// feed as \n, a tab as \t, other control bytes in octal (\ooo).
void append_c_string(std::string& out, std::string_view text);

// Appends `number` in decimal to `out`: a std::string or a TextLine.
template <class Out>
void append_number(Out& out, std::uint64_t number);

// The most bytes one escaped byte takes.
inline constexpr std::size_t max_escaped = 4;

}  // namespace tolv
