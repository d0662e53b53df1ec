// Running a loop on the kernel chosen. A loop is a struct with
//   template <Kernel kernel> static Result run(Args&... args);
// that picks its kernel's forms of each part (FormFor), and
//   static constexpr bool flatten;
// which says whether everything it calls is inlined into it: worth it for the hot loops, where
// it lets the compiler keep their state in registers, and costly to compile for the large ones.
// dispatch() runs the loop for `kernel`, or the widest narrower one that can run here, compiled
// for that kernel's instruction set.
#pragma once

#include "simd/forms.h"
#include "simd/target.h"

#include <concepts>  // std::convertible_to

namespace tolv {

// A loop that dispatch() can run: it says whether to inline everything it calls.
template <class Loop>
concept KernelLoop = requires {
  { Loop::flatten } -> std::convertible_to<bool>;
};

namespace detail {

// The portable kernel's entry point, with everything inlined into it where the loop asks for
// that: on a small core, one frame for the loop and its parts instead of a frame for each.
template <class Loop, class... Args>
requires(Loop::flatten) __attribute__((flatten)) decltype(auto) run_portable(Args&... args) {
  return Loop::template run<Kernel::portable>(args...);
}
template <class Loop, class... Args>
requires(!Loop::flatten) decltype(auto) run_portable(Args&... args) {
  return Loop::template run<Kernel::portable>(args...);
}

#if TOLV_X86
// A kernel's entry point, compiled for its instruction set: with everything the loop calls
// inlined into it where the loop asks for that, as it is.
#define TOLV_KERNEL_ENTRY(name, target, kernel)                                                \
  template <class Loop, class... Args>                                                         \
  requires(Loop::flatten) target __attribute__((flatten)) decltype(auto) name(Args&... args) { \
    return Loop::template run<kernel>(args...);                                                \
  }                                                                                            \
  template <class Loop, class... Args>                                                         \
  requires(!Loop::flatten) target decltype(auto) name(Args&... args) {                         \
    return Loop::template run<kernel>(args...);                                                \
  }

TOLV_KERNEL_ENTRY(run_sse2, TOLV_TARGET_SSE2, Kernel::sse2)
TOLV_KERNEL_ENTRY(run_avx2, TOLV_TARGET_AVX2, Kernel::avx2)
TOLV_KERNEL_ENTRY(run_avx512, TOLV_TARGET_AVX512, Kernel::avx512)
#undef TOLV_KERNEL_ENTRY
#endif

}  // namespace detail

// Where the portable kernel is the only one, nothing is asked of the CPU.
template <KernelLoop Loop, class... Args>
decltype(auto) dispatch([[maybe_unused]] Kernel kernel, Args&... args) {
#if !TOLV_X86
  return detail::run_portable<Loop>(args...);
#else
  switch (runnable_kernel(kernel)) {
#if TOLV_X86
    case Kernel::avx512:
      return detail::run_avx512<Loop>(args...);
    case Kernel::avx2:
      return detail::run_avx2<Loop>(args...);
    case Kernel::sse2:
      return detail::run_sse2<Loop>(args...);
#endif
    default:
      return detail::run_portable<Loop>(args...);
  }
#endif
}

}  // namespace tolv
