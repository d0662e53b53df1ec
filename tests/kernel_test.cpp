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
  // Linux lists AVX and AVX-512 only where it saves their registers (xsave).
  Kernel want = Kernel::portable;
  if (has_all({"sse2"})) want = Kernel::sse2;
  if (has_all({"xsave", "avx", "avx2", "bmi1", "bmi2", "popcnt"})) want = Kernel::avx2;
  // The AVX-512 kernel compares and masks 64 bytes (F, BW) and compresses bytes (VBMI2); it needs
  // nothing else of AVX-512, VL and VBMI included.
  if (want == Kernel::avx2 && has_all({"avx512f", "avx512bw", "avx512_vbmi2"})) {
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

std::string version_lines(const std::string& tool, Kernel kernel) {
  return tool + " " TOLV_PROJECT_VERSION "\nVector kernel: " + kernel_name(kernel) + "\n";
}

// Each kernel named in TOLV_SIMD, on a CPU that runs it: the tools run it, and tolvpack writes
// the same records and warnings as with the portable kernel.
class ForcedKernelTest : public ToolTest, public ::testing::WithParamInterface<Kernel> {
 protected:
  void SetUp() override {
    SKIP_UNLESS_RUNNABLE(GetParam());
    ToolTest::SetUp();
  }

  ToolRun run_with_kernel(Kernel kernel, const char* tool,
                          const std::vector<std::string>& args) const {
    const std::string name = kernel_name(kernel);
    return run(tool, args, [name] { setenv("TOLV_SIMD", name.c_str(), 1); });
  }
};

TEST_P(ForcedKernelTest, TolvunpackAndTolvcheckRunIt) {
  for (const char* tool : {TOLVUNPACK_PATH, TOLVCHECK_PATH}) {
    const std::string name = fs::path(tool).filename();
    const ToolRun run = run_with_kernel(GetParam(), tool, {"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, version_lines(name, GetParam()));
    EXPECT_EQ(run.err, "");
  }
}

TEST_P(ForcedKernelTest, TolvpackWritesTheSameRecordsAndWarnings) {
  for (const PageCase& c : page_cases()) {
    write_file(path("p.txt"), c.source);
    const ToolRun portable = run_with_kernel(Kernel::portable, TOLVPACK_PATH, {"p.txt"});
    const ToolRun run = run_with_kernel(GetParam(), TOLVPACK_PATH, {"p.txt"});
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(run.out, portable.out) << c.name;
    EXPECT_EQ(run.err, portable.err) << c.name;
    EXPECT_EQ(read_file(path("p.bin")), c.records) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ForcedKernelTest, every_kernel, kernel_test_name);

// The choice on CPUs that this one is not, emulated by qemu: the widest kernel each offers, and
// the note where TOLV_SIMD asks for more than it has.
struct EmulatedCpu {
  const char* model;  // as qemu-x86_64 -cpu names it
  Kernel widest;
};

void PrintTo(const EmulatedCpu& cpu, std::ostream* out) { *out << cpu.model; }

class EmulatedCpuTest : public ToolTest, public ::testing::WithParamInterface<EmulatedCpu> {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/qemu-x86_64")) GTEST_SKIP() << "qemu-x86_64 is not installed (Debian: qemu-user)";
#ifdef TOLV_TOOLS_SANITIZED
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not map under qemu-user";
#endif
    ToolTest::SetUp();
  }

  ToolRun emulated(const std::vector<std::string>& args, const char* simd = nullptr) const {
    std::vector<std::string> argv = {"-cpu", GetParam().model};
    argv.insert(argv.end(), args.begin(), args.end());
    return run("/usr/bin/qemu-x86_64", argv, [simd] {
      if (simd != nullptr) setenv("TOLV_SIMD", simd, 1);
    });
  }
};

TEST_P(EmulatedCpuTest, ChoosesTheWidestKernelItOffers) {
  const ToolRun run = emulated({TOLVUNPACK_PATH, "--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, version_lines("tolvunpack", GetParam().widest));
}

// What the tool says on standard error, without qemu's warnings about the CPU it emulates.
std::string tool_errors(const std::string& err) {
  std::string kept;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(at, 13, "qemu-x86_64: ") != 0) kept.append(err, at, end - at);
    at = end;
  }
  return kept;
}

TEST_P(EmulatedCpuTest, SaysWhatItRunsInsteadOfAKernelItLacks) {
  const ToolRun run = emulated({TOLVCHECK_PATH, "--version"}, "avx512");
  EXPECT_EQ(run.out, version_lines("tolvcheck", GetParam().widest));
  EXPECT_EQ(tool_errors(run.err),
            std::string("tolvcheck: TOLV_SIMD=avx512: this CPU can't run it: using ") +
                kernel_name(GetParam().widest) + "\n");
}

TEST_P(EmulatedCpuTest, TolvpackWritesTheSameRecords) {
  for (const PageCase& c : page_cases()) {
    write_file(path("p.txt"), c.source);
    const ToolRun run = emulated({TOLVPACK_PATH, "p.txt"});
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(read_file(path("p.bin")), c.records) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cpus, EmulatedCpuTest,
                         ::testing::Values(EmulatedCpu{"qemu64", Kernel::sse2},
                                           EmulatedCpu{"Nehalem", Kernel::sse2},
                                           EmulatedCpu{"Haswell", Kernel::avx2}),
                         [](const auto& info) { return std::string(info.param.model); });

}  // namespace
}  // namespace tolv::testing
