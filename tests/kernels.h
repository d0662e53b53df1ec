// Running a test on every vector kernel: each that this CPU can run, the others skipped by name.
#pragma once

#include "tolv/kernel.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Skips the test, saying so, where this CPU can't run `kernel`.
#define SKIP_UNLESS_RUNNABLE(kernel) \
  if (!::tolv::can_run(kernel))      \
  GTEST_SKIP() << "this CPU can't run the " << ::tolv::kernel_name(kernel) << " kernel"

namespace tolv {

// Test names and failure reports show a kernel by its name.
inline void PrintTo(Kernel kernel, std::ostream* out) { *out << kernel_name(kernel); }

}  // namespace tolv

namespace tolv::testing {

inline const auto every_kernel = ::testing::ValuesIn(all_kernels);

inline std::string kernel_test_name(const ::testing::TestParamInfo<Kernel>& info) {
  return kernel_name(info.param);
}

}  // namespace tolv::testing
