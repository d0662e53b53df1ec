// Telling which vector kernels this CPU runs: cpuid for the instructions, xgetbv for the register
// state that the operating system saves.
#include "simd/kernel.h"

#include "simd/target.h"

#include <cstdint>

#if TOLV_X86
#include <cpuid.h>
#endif

namespace tolv {
namespace {

#if TOLV_X86
struct CpuFeatures {
  bool sse2 = false;
  bool avx2 = false;    // with BMI1, BMI2, LZCNT, POPCNT, and YMM state saved
  bool avx512 = false;  // F, BW, VL, VBMI, VBMI2, with opmask and ZMM state saved
};

// The extended control register 0: which register state the operating system saves.
std::uint64_t saved_state() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (std::uint64_t{high} << 32) | low;
}

CpuFeatures detect() {
  CpuFeatures cpu;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return cpu;
  cpu.sse2 = (d & bit_SSE2) != 0;
  const bool os_saves = (c & bit_OSXSAVE) != 0;
  const bool avx = (c & bit_AVX) != 0;
  const bool popcnt = (c & bit_POPCNT) != 0;
  unsigned extended = 0;
  if (__get_cpuid(0x80000001, &a, &b, &extended, &d) == 0) return cpu;
  const bool lzcnt = (extended & bit_LZCNT) != 0;
  if (!os_saves || !avx || !popcnt || !lzcnt || __get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
    return cpu;
  }
  const std::uint64_t state = saved_state();
  constexpr std::uint64_t xmm_ymm = 0x6;      // SSE and AVX state
  constexpr std::uint64_t opmask_zmm = 0xE0;  // AVX-512 state
  const bool ymm_saved = (state & xmm_ymm) == xmm_ymm;
  const bool zmm_saved = ymm_saved && (state & opmask_zmm) == opmask_zmm;
  const bool bmi = (b & bit_BMI) != 0 && (b & bit_BMI2) != 0;
  cpu.avx2 = ymm_saved && bmi && (b & bit_AVX2) != 0;
  cpu.avx512 = cpu.avx2 && zmm_saved && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 &&
               (b & bit_AVX512VL) != 0 && (c & bit_AVX512VBMI) != 0 && (c & bit_AVX512VBMI2) != 0;
  return cpu;
}

const CpuFeatures& cpu() {
  static const CpuFeatures features = detect();
  return features;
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

bool can_run(Kernel kernel) {
  switch (kernel) {
    case Kernel::portable:
      return true;
#if TOLV_X86
    case Kernel::sse2:
      return cpu().sse2;
    case Kernel::avx2:
      return cpu().avx2;
    case Kernel::avx512:
      return cpu().avx512;
#else
    default:
      return false;
#endif
  }
  return false;
}

Kernel runnable_kernel(Kernel wanted) {
  for (int k = static_cast<int>(wanted); k > 0; --k) {
    if (can_run(static_cast<Kernel>(k))) return static_cast<Kernel>(k);
  }
  return Kernel::portable;
}

Kernel widest_kernel() {
  static const Kernel widest = runnable_kernel(Kernel::avx512);
  return widest;
}

}  // namespace tolv
