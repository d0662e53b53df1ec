// The vector kernels: every hot loop of the core comes in the widest form a CPU runs, chosen
// once, at start-up, from what the CPU and its operating system offer. This is the choice, by
// name; the kernels themselves are the core's own.
#pragma once

#include <optional>
#include <string_view>

namespace tolv {

// From the narrowest to the widest. Every form gives the same bytes.
enum class Kernel {
  portable,  // plain C++, for any machine
  sse2,      // 16 bytes at a time: every x86-64
  avx2,      // 32 bytes at a time, with BMI1 and BMI2: Haswell, Zen and later
  avx512,    // 64 bytes at a time, with AVX-512 BW and VBMI2: Ice Lake, Zen 4 and later
};
inline constexpr Kernel all_kernels[] = {Kernel::portable, Kernel::sse2, Kernel::avx2,
                                         Kernel::avx512};

// "portable", "sse2", "avx2", "avx512".
const char* kernel_name(Kernel kernel);

// The kernel called `name`, if one is.
std::optional<Kernel> kernel_named(std::string_view name);

// True where this CPU has the kernel's instructions and the operating system saves the registers
// they use.
bool can_run(Kernel kernel);

// The widest kernel that can run here, found once.
Kernel widest_kernel();

// The widest kernel that can run here and is no wider than `wanted`.
Kernel runnable_kernel(Kernel wanted);

}  // namespace tolv
