// The vector kernel a tool runs: the widest this CPU offers, or the one that TOLV_SIMD names, for
// tests and benchmarks.
#pragma once

#include "tolv/kernel.h"

#include <string>

namespace tolv {

// The kernel that `request` (TOLV_SIMD's value, or null) asks for, or the widest that can run
// here. Where `request` names no kernel, or one this CPU can't run, the choice falls back to the
// widest runnable one, no wider than asked, and `note` says so; otherwise `note` is left empty.
Kernel choose_kernel(const char* request, std::string& note);

// choose_kernel() for TOLV_SIMD, with its note on standard error after the tool's name.
Kernel kernel_for_run(const char* tool);

}  // namespace tolv
