// Telling which vector kernels this CPU runs: cpuid for the instructions, xgetbv for the register
// state that the operating system saves.
#include "tolv/kernel.h"

#include "simd/target.h"

#include <cstdint>

#if TOLV_X86
#include <atomic>
#include <cpuid.h>
#endif

namespace tolv {
namespace {

#if TOLV_X86
// The extended control register 0: which register state the operating system saves.
std::uint64_t saved_state() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

// LZCNT came with BMI1 and AVX2 on every CPU, but has a flag of its own.
bool has_lzcnt() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(0x80000001, &a, &b, &c, &d) != 0 && (c & bit_LZCNT) != 0;
}

// What the CPU offers and its operating system saves, as far as the kernels' instruction sets
// (target.h) go. AVX needs the operating system to save the YMM state (OSXSAVE, then xgetbv),
// AVX-512 the opmask and ZMM state as well.
Kernel detect_widest() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (d & bit_SSE2) == 0) return Kernel::portable;
  const bool os_saves = (c & bit_OSXSAVE) != 0;
  if (!os_saves || (c & bit_AVX) == 0 || (c & bit_POPCNT) == 0) return Kernel::sse2;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return Kernel::sse2;
  constexpr std::uint64_t avx_state = 0x6;      // SSE and AVX state
  constexpr std::uint64_t avx512_state = 0xE6;  // and the opmask and ZMM state
  const std::uint64_t state = saved_state();
  constexpr unsigned avx2_b = bit_AVX2 | bit_BMI | bit_BMI2;
  if ((state & avx_state) != avx_state || (b & avx2_b) != avx2_b) return Kernel::sse2;
  if (!has_lzcnt()) return Kernel::sse2;
  constexpr unsigned avx512_b = bit_AVX512F | bit_AVX512BW;
  constexpr unsigned avx512_c = bit_AVX512VBMI2;
  if ((state & avx512_state) != avx512_state || (b & avx512_b) != avx512_b ||
      (c & avx512_c) != avx512_c) {
    return Kernel::avx2;
  }
  return Kernel::avx512;
}
#endif

}  // namespace

const char* kernel_name(Kernel kernel) {
  switch (kernel) {
    case Kernel::portable:
      return "portable";
    case Kernel::sse2:
      return "sse2";
    case Kernel::avx2:
      return "avx2";
    case Kernel::avx512:
      return "avx512";
  }
  return "unknown";
}

std::optional<Kernel> kernel_named(std::string_view name) {
  for (const Kernel kernel : all_kernels) {
    if (name == kernel_name(kernel)) return kernel;
  }
  return std::nullopt;
}

#if TOLV_X86
// Found once. Threads that race to find it first find the same answer and store the same value,
// so a relaxed atomic is all the guard it needs (and the library needs no C++ runtime for it).
Kernel widest_kernel() {
  constexpr int unknown = -1;
  static std::atomic<int> widest{unknown};
  int found = widest.load(std::memory_order_relaxed);
  if (found == unknown) {
    found = static_cast<int>(detect_widest());
    widest.store(found, std::memory_order_relaxed);
  }
  return static_cast<Kernel>(found);
}
#else
// Elsewhere the portable kernel is the only one: there is nothing to find, and nothing to keep.
Kernel widest_kernel() { return Kernel::portable; }
#endif

bool can_run(Kernel kernel) { return kernel <= widest_kernel(); }

Kernel runnable_kernel(Kernel wanted) {
  return wanted <= widest_kernel() ? wanted : widest_kernel();
}

}  // namespace tolv
