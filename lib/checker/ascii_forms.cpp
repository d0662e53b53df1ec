// The ASCII forms of characters from U+0080 up: a table made from Unicode's decomposition data by
// make_ascii_forms.py.
#include "checker/ascii_forms.h"

#include <algorithm>  // std::lower_bound
#include <iterator>   // std::begin, std::end

namespace tolv {
namespace {

struct AsciiForm {
  std::uint32_t code;
  const char* text;
};

constexpr AsciiForm forms[] = {
#include "checker/ascii_forms.inc"
};

constexpr bool in_order() {
  for (std::size_t i = 1; i < std::size(forms); ++i) {
    if (forms[i - 1].code >= forms[i].code) return false;
  }
  return true;
}
static_assert(in_order(), "the table is searched by halves");

}  // namespace

const char* ascii_form(std::uint32_t code) {
  const auto found = std::lower_bound(std::begin(forms), std::end(forms), code,
                                      [](const AsciiForm& form, std::uint32_t c) { return form.code < c; });
  return found != std::end(forms) && found->code == code ? found->text : nullptr;
}

const char* ascii_form(std::uint32_t code, const CharacterForms* own) {
  if (own != nullptr) {
    if (const char* form = own->find(code); form != nullptr) return form;
  }
  return ascii_form(code);
}

}  // namespace tolv
