// One conversion from a page source file to its page record file: opening, clean-up, messages.
#pragma once

#include "tolv/kernel.h"

namespace tolv {

// tolvpack's exit status when a file can't be opened, read or written.
inline constexpr int failure_status = -1;

// Converts the page source named `source_name` into the file output_name_for() names,
// reporting on standard output. Returns the exit status: 0, or -1 when a file can't be opened,
// read or written, or when the output would be the source itself. The output is replaced whole
// or not at all wherever a rename can do it (see OutputFile). The encoder runs `kernel`.
int convert_file(const char* source_name, Kernel kernel);

}  // namespace tolv
