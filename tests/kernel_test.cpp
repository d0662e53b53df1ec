// The choice of vector kernel: the widest the CPU offers, and TOLV_SIMD forcing each, through the
// real executables.
#include "kernel_choice.h"
#include "kernels.h"
#include "page_cases.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace tolv::testing {
namespace {

// The CPU's features as Linux lists them, or nothing where it does not.
std::set<std::string> cpu_flags() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::set<std::string> flags;
  for (std::string line; std::getline(cpuinfo, line);) {
    if (!line.starts_with("flags")) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string flag; words >> flag;) flags.insert(flag);
    break;
  }
  return flags;
}

TEST(KernelTest, StartUpChoosesTheWidestKernelTheCpuOffers) {
  const std::set<std::string> flags = cpu_flags();
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo to compare with";
  const auto has_all = [&](std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (!flags.contains(name)) return false;
    }
    return true;
  };
  Kernel want = Kernel::portable;
  if (has_all({"sse2"})) want = Kernel::sse2;
  if (has_all({"avx2", "bmi1", "bmi2", "popcnt"})) want = Kernel::avx2;
  if (want == Kernel::avx2 &&
      has_all({"avx512f", "avx512bw", "avx512vl", "avx512vbmi", "avx512_vbmi2"})) {
    want = Kernel::avx512;
  }
  EXPECT_EQ(kernel_name(widest_kernel()), std::string(kernel_name(want)));
  for (const Kernel kernel : all_kernels) {
    EXPECT_EQ(can_run(kernel), kernel <= widest_kernel()) << kernel_name(kernel);
  }
}

TEST(KernelTest, ChoiceFollowsTheRequest) {
  std::string note;
  EXPECT_EQ(choose_kernel(nullptr, note), widest_kernel());
  EXPECT_EQ(note, "");
  EXPECT_EQ(choose_kernel("", note), widest_kernel());
  EXPECT_EQ(note, "");
  EXPECT_EQ(choose_kernel("portable", note), Kernel::portable);
  EXPECT_EQ(note, "");
  EXPECT_EQ(choose_kernel("avx-512", note), widest_kernel());
  EXPECT_EQ(note, std::string("TOLV_SIMD=avx-512 names no kernel (portable, sse2, avx2, avx512): "
                              "using ") +
                      kernel_name(widest_kernel()));
}

// Each kernel named in TOLV_SIMD: the tools run it where the CPU can, and say what they run
// instead where it can't.
class ForcedKernelTest : public ToolTest, public ::testing::WithParamInterface<Kernel> {
 protected:
  ToolRun run_with_kernel(const char* tool, const std::vector<std::string>& args) const {
    const std::string name = kernel_name(GetParam());
    return run(tool, args, [name] { setenv("TOLV_SIMD", name.c_str(), 1); });
  }
  std::string expected_note(const char* tool) const {
    if (can_run(GetParam())) return "";
    return std::string(tool) + ": TOLV_SIMD=" + kernel_name(GetParam()) +
           ": this CPU can't run it: using " + kernel_name(runnable_kernel(GetParam())) + "\n";
  }
};

TEST_P(ForcedKernelTest, TolvunpackAndTolvcheckRunIt) {
  const std::string runs = kernel_name(runnable_kernel(GetParam()));
  for (const char* tool : {TOLVUNPACK_PATH, TOLVCHECK_PATH}) {
    const std::string name = fs::path(tool).filename();
    const ToolRun run = run_with_kernel(tool, {"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, name + " 0.1\nVector kernel: " + runs + "\n");
    EXPECT_EQ(run.err, expected_note(name.c_str()));
  }
}

TEST_P(ForcedKernelTest, TolvpackWritesTheSameRecords) {
  for (const PageCase& c : page_cases()) {
    write_file(path("p.txt"), c.source);
    const ToolRun run = run_with_kernel(TOLVPACK_PATH, {"p.txt"});
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.err, expected_note("tolvpack")) << c.name;
    EXPECT_EQ(read_file(path("p.bin")), c.records) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ForcedKernelTest, every_kernel, kernel_test_name);

}  // namespace
}  // namespace tolv::testing
