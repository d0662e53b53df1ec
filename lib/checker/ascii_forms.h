// The ASCII forms of characters from U+0080 up, for the fixes that write a character in ASCII.
#pragma once

#include <cstdint>  // std::uint32_t
#include <string_view>

#include "tolv/forms.h"

namespace tolv {

// The ASCII form of the character `code` (at most 8 characters; empty for one that stands for
// nothing, as a byte order mark), or null where it has none.
const char* ascii_form(std::uint32_t code);

// The form of `code` in `own` where that has one, else ascii_form(code).
const char* ascii_form(std::uint32_t code, const CharacterForms* own);

}  // namespace tolv
