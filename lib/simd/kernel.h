// The vector kernels: every hot loop of the library comes in the widest form a CPU runs, chosen
// once, at start-up, from what the CPU and its operating system offer.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>  // std::conditional_t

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

// Of the four forms of a part, the one of `kernel`.
template <Kernel kernel, class Portable, class Sse2, class Avx2, class Avx512>
using KernelForm = std::conditional_t<
    kernel == Kernel::avx512, Avx512,
    std::conditional_t<kernel == Kernel::avx2, Avx2,
                       std::conditional_t<kernel == Kernel::sse2, Sse2, Portable>>>;

}  // namespace tolv
