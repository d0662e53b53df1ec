// Compiling a function for a wider instruction set than the build's: the kernels carry these
// attributes, and the whole loop that runs one is compiled for its set, so that the kernel is
// inlined into it. The build itself stays for any x86-64.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLV_X86 1
#define TOLV_TARGET_SSE2 __attribute__((target("sse2")))
#define TOLV_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))
// AVX-512: F and BW for 64-byte compares and masks, VBMI2 for byte compress and expand; with
// AVX2 and its bit instructions.
#define TOLV_TARGET_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vbmi2,avx2,bmi,bmi2,lzcnt,popcnt")))
#else
#define TOLV_X86 0
#endif

// A kernel's entry point with everything it calls inlined into it, so that generic code written
// once for several widths is compiled for the entry point's instruction set.
#define TOLV_INLINE_ALL __attribute__((flatten))
