// Running a loop on the kernel chosen. A loop is a struct with
//   template <Kernel kernel> static Result run(Args&... args);
// that picks its kernel's forms of each part (FormFor), and
//   static constexpr bool flatten;
// which says whether everything it calls is inlined into it: worth it for the hot loops, where
// it lets the compiler keep their state in registers, and costly to compile for the large ones.
// dispatch() runs the loop for `kernel`, or the widest narrower one that can run here, compiled
// for that kernel's instruction set.
#pragma once

#include "simd/kernel.h"
#include "simd/target.h"

#include <concepts>  // std::convertible_to

namespace tolv {

// A loop that dispatch() can run: it says whether to inline everything it calls.
template <class Loop>
concept KernelLoop = requires {
  { Loop::flatten } -> std::convertible_to<bool>;
};

namespace detail {

template <class Loop, class... Args>
decltype(auto) run_portable(Args&... args) {
  return Loop::template run<Kernel::portable>(args...);
}

#if TOLV_X86
template <class Loop, class... Args>
  requires(Loop::flatten)
TOLV_TARGET_SSE2 __attribute__((flatten)) decltype(auto) run_sse2(Args&... args) {
  return Loop::template run<Kernel::sse2>(args...);
}

template <class Loop, class... Args>
  requires(!Loop::flatten)
TOLV_TARGET_SSE2 decltype(auto) run_sse2(Args&... args) {
  return Loop::template run<Kernel::sse2>(args...);
}

template <class Loop, class... Args>
  requires(Loop::flatten)
TOLV_TARGET_AVX2 __attribute__((flatten)) decltype(auto) run_avx2(Args&... args) {
  return Loop::template run<Kernel::avx2>(args...);
}

template <class Loop, class... Args>
  requires(!Loop::flatten)
TOLV_TARGET_AVX2 decltype(auto) run_avx2(Args&... args) {
  return Loop::template run<Kernel::avx2>(args...);
}

template <class Loop, class... Args>
  requires(Loop::flatten)
TOLV_TARGET_AVX512 __attribute__((flatten)) decltype(auto) run_avx512(Args&... args) {
  return Loop::template run<Kernel::avx512>(args...);
}

template <class Loop, class... Args>
  requires(!Loop::flatten)
TOLV_TARGET_AVX512 decltype(auto) run_avx512(Args&... args) {
  return Loop::template run<Kernel::avx512>(args...);
}
#endif

}  // namespace detail

template <KernelLoop Loop, class... Args>
decltype(auto) dispatch(Kernel kernel, Args&... args) {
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
}

}  // namespace tolv
