// The vector kernel a tool runs: the widest this CPU offers, or the one that TOLV_SIMD names.
#include "kernel_choice.h"

#include <cstdio>
#include <cstdlib>  // std::getenv

namespace tolv {

Kernel choose_kernel(const char* request, std::string& note) {
  note.clear();
  if (request == nullptr || *request == '\0') return widest_kernel();
  const std::optional<Kernel> named = kernel_named(request);
  if (!named) {
    note = std::string("TOLV_SIMD=") + request +
           " names no kernel (portable, sse2, avx2, avx512): using " + kernel_name(widest_kernel());
    return widest_kernel();
  }
  const Kernel kernel = runnable_kernel(*named);
  if (kernel != *named) {
    note = std::string("TOLV_SIMD=") + request + ": this CPU can't run it: using " +
           kernel_name(kernel);
  }
  return kernel;
}

Kernel kernel_for_run(const char* tool) {
  std::string note;
  const Kernel kernel = choose_kernel(std::getenv("TOLV_SIMD"), note);
  if (!note.empty()) std::fprintf(stderr, "%s: %s\n", tool, note.c_str());
  return kernel;
}

}  // namespace tolv
