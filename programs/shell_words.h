// Words as a shell reads them, for hints that show a command to type.
#pragma once

#include <string>
#include <string_view>

namespace tolv {

// `word` as one shell word: as it is where it holds only characters that no shell treats apart,
// else in single quotes (a quote in it as '\''), or, where it holds a control character, in the
// $'...' form with \xNN for such bytes, so that no byte of it reaches a terminal raw.
std::string shell_quoted(std::string_view word);

}  // namespace tolv
