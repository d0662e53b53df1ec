// The name of a page source's record file, as tolvpack names it in its first message.
#pragma once

#include <string>
#include <string_view>

namespace tolv {

// The page record file's name for a page source: the extension of the last path component
// ("/" separates components) replaced by ".bin", or ".bin" appended where there is none.
// "a.b.c" gives "a.b.bin", "dir.old/page" gives "dir.old/page.bin".
std::string output_name_for(std::string_view source_name);

}  // namespace tolv
