#!/usr/bin/env python3
"""Whole-process benchmark: tolvpack beside `cat src > dst` and the literal line-at-a-time
encoder, on a generated page source in the page cache, messages and warnings sent to /dev/null
(the generated source has untitled pages that will not read back, which tolvpack warns of);
tolvcheck on the same source, findings sent to /dev/null, and fixing a fresh copy of it in place
(--fix, and --fix --unsafe-fixes, which wraps its long rows); tolvunpack on its records, unpacking
to a file, testing (-t) and listing (-l, to a file). tolvpack and tolvunpack run on every vector
kernel the CPU has (TOLV_SIMD), the others on the widest.

Each command is timed by its CPU (user and system, from the kernel's accounting of the child)
and by the wall clock. Every output file is removed before each timed run, so that no command
pays for freeing the previous one's blocks and cat and the tools start alike. Rounds are
interleaved, so that noise falls on all alike; the medians are shown.

Usage: bench/run.py [--mb 150] [--runs 9] [--seed 1] [--before DIR] [--check-before DIR]
Builds the release binaries into build-bench/, writes the corpus into bench/out/.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
OUT = os.path.join(ROOT, "bench", "out")
KERNELS = ["portable", "sse2", "avx2", "avx512"]


def sh(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def build():
    sh(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DTOLV_BENCH=ON",
        "-DTOLV_TESTS=OFF"], stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", BUILD, "-j2", "--target", "tolvpack", "tolvcheck", "tolvunpack",
        "make_corpus", "naive_pack"], stdout=subprocess.DEVNULL)


def corpus(size, seed, name):
    path = os.path.join(OUT, name)
    with open(path, "wb") as f:
        sh([os.path.join(BUILD, "make_corpus"), str(size), str(seed)], stdout=f)
    return path


def runnable_kernels(tolvunpack):
    """The kernels this CPU runs: those tolvunpack --version reports as asked."""
    found = []
    for kernel in KERNELS:
        out = subprocess.run([tolvunpack, "--version"], env=dict(os.environ, TOLV_SIMD=kernel),
                             capture_output=True, text=True).stdout
        if f"Vector kernel: {kernel}\n" in out:
            found.append(kernel)
    return found


class Command:
    def __init__(self, argv, stdout, outputs=(), kernel=None, ok=(0,), copies=()):
        self.argv, self.stdout, self.outputs, self.ok = argv, stdout, outputs, ok
        self.copies = copies  # (source, copy): the copy made afresh before each run
        self.env = dict(os.environ, TOLV_SIMD=kernel) if kernel else None
        self.cpu, self.user, self.wall = [], [], []

    def run(self):
        for path in self.outputs:
            if os.path.exists(path):
                os.remove(path)
        for source, copy in self.copies:
            shutil.copyfile(source, copy)
        with open(self.stdout, "wb") as out:
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            status = subprocess.run(self.argv, stdout=out, stderr=subprocess.DEVNULL,
                                    env=self.env).returncode
            wall = time.perf_counter() - start
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if status not in self.ok:
            raise SystemExit(f"{self.argv[0]} exited {status}")
        user = after.ru_utime - before.ru_utime
        self.user.append(user)
        self.cpu.append(user + after.ru_stime - before.ru_stime)
        self.wall.append(wall)

    def median(self, what):
        return statistics.median(getattr(self, what))


def peak_kib(cmd):
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def fix_peak_kib(tolvcheck, src, fixed, *options):
    shutil.copyfile(src, fixed)
    return peak_kib([tolvcheck, "--fix", *options, fixed])


def long_line_fixes(tolvcheck, runs):
    """--fix --unsafe-fixes of a source of one row of words of 1, 2 and 4 MB: the best of `runs`
    runs, in ms, which grows as the line does where the fixes take linear time."""
    times = []
    for mb in (1, 2, 4):
        line = os.path.join(OUT, f"line{mb}.txt")
        text = b"Q\n" + b"word " * (mb * (1 << 20) // 5) + b"\n"
        best = None
        for _ in range(max(runs, 1)):
            with open(line, "wb") as f:
                f.write(text)
            start = time.perf_counter()
            subprocess.run([tolvcheck, "--fix", "--unsafe-fixes", line], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            took = time.perf_counter() - start
            best = took if best is None else min(best, took)
        times.append((mb, best * 1000))
    return times


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0].replace("\n", " "),
        epilog="Builds the release binaries into build-bench/ and writes the corpus, the records "
               "and the outputs into bench/out/, both ignored by git.")
    parser.add_argument("--mb", type=float, default=150, metavar="MB",
                        help="size of the generated page source, in megabytes (default 150)")
    parser.add_argument("--runs", type=int, default=9, metavar="N",
                        help="rounds of every command; the medians are shown (default 9)")
    parser.add_argument("--seed", type=int, default=1,
                        help="seed of the generated page source (default 1)")
    parser.add_argument("--before", metavar="BUILD_DIR",
                        help="a release build of another commit, whose tolvpack, tolvcheck and "
                             "tolvunpack run beside these on the widest kernel, in the same rounds")
    parser.add_argument("--check-before", metavar="BUILD_DIR",
                        help="a release build of another commit whose tolvcheck alone runs "
                             "beside this one, in the same rounds: for a commit older than --fix")
    args = parser.parse_args()

    os.makedirs(OUT, exist_ok=True)
    build()
    src = corpus(int(args.mb * 1e6), args.seed, "corpus.txt")
    small = corpus(10_000, args.seed, "small.txt")
    size = os.path.getsize(src)
    tolvpack = os.path.join(BUILD, "tolvpack")
    naive = os.path.join(BUILD, "bench", "naive_pack")
    tolvcheck = os.path.join(BUILD, "tolvcheck")
    tolvunpack = os.path.join(BUILD, "tolvunpack")
    records = os.path.join(OUT, "corpus.bin")
    naive_records = os.path.join(OUT, "corpus.naive.bin")
    kept_records = os.path.join(OUT, "records.bin")
    sh([tolvpack, src], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.replace(records, kept_records)  # tolvunpack's input, apart from tolvpack's output
    kernels = runnable_kernels(tolvunpack)
    widest = kernels[-1]

    copy = os.path.join(OUT, "cat.out")
    text = os.path.join(OUT, "unpack.out")
    commands = {"cat": Command(["cat", src], copy, [copy])}
    for kernel in kernels:
        commands[f"tolvpack {kernel}"] = Command([tolvpack, src], os.devnull, [records], kernel)
    commands["literal"] = Command([naive, src, naive_records], os.devnull, [naive_records])
    commands["tolvcheck"] = Command([tolvcheck, src], os.devnull, ok=(0, 1))
    # --fix writes the source again: each run fixes a fresh copy of it.
    fixed = os.path.join(OUT, "fix.txt")
    commands["tolvcheck --fix"] = Command([tolvcheck, "--fix", fixed], os.devnull, ok=(0, 1),
                                          copies=[(src, fixed)])
    commands["tolvcheck --fix unsafe"] = Command(
        [tolvcheck, "--fix", "--unsafe-fixes", fixed], os.devnull, ok=(0, 1),
        copies=[(src, fixed)])
    for kernel in kernels:
        commands[f"tolvunpack {kernel}"] = Command([tolvunpack, kept_records], text, [text], kernel)
    commands["tolvunpack -t"] = Command([tolvunpack, "-t", kept_records], os.devnull)
    list_out = os.path.join(OUT, "list.out")
    commands["tolvunpack -l"] = Command([tolvunpack, "-l", kept_records], list_out, [list_out])
    if args.before:
        before = os.path.realpath(args.before)
        commands["tolvpack before"] = Command([os.path.join(before, "tolvpack"), src], os.devnull,
                                              [records])
        commands["tolvcheck before"] = Command([os.path.join(before, "tolvcheck"), src],
                                               os.devnull, ok=(0, 1))
        commands["tolvunpack before"] = Command([os.path.join(before, "tolvunpack"), kept_records],
                                                text, [text])
        commands["tolvcheck --fix before"] = Command(
            [os.path.join(before, "tolvcheck"), "--fix", fixed], os.devnull, ok=(0, 1),
            copies=[(src, fixed)])
        commands["--fix unsafe before"] = Command(
            [os.path.join(before, "tolvcheck"), "--fix", "--unsafe-fixes", fixed], os.devnull,
            ok=(0, 1), copies=[(src, fixed)])
    if args.check_before:
        commands["tolvcheck check-before"] = Command(
            [os.path.join(os.path.realpath(args.check_before), "tolvcheck"), src], os.devnull,
            ok=(0, 1))
    small_copy = os.path.join(OUT, "small.cat")
    small_records = os.path.join(OUT, "small.bin")
    commands["cat 10 KB"] = Command(["cat", small], small_copy, [small_copy])
    commands["tolvpack 10 KB"] = Command([tolvpack, small], os.devnull, [small_records])

    sh(["cat", src, kept_records], stdout=subprocess.DEVNULL)  # into the page cache
    for _ in range(args.runs):
        for command in commands.values():
            command.run()

    same = subprocess.run(["cmp", "-s", records, naive_records]).returncode == 0
    print(f"corpus: {size / 1e6:.1f} MB, seed {args.seed}, {args.runs} rounds, medians; "
          f"kernels {', '.join(kernels)}")
    print(f"  {'command':22} {'cpu ms':>8} {'user ms':>8} {'wall ms':>8} {'MB/s of user':>13}")
    for name, command in commands.items():
        user = command.median("user")
        speed = f"{size / user / 1e6:13.0f}" if user > 0 and "10 KB" not in name else " " * 13
        print(f"  {name:22} {command.median('cpu') * 1000:8.1f} {user * 1000:8.1f} "
              f"{command.median('wall') * 1000:8.1f} {speed}")

    def cpu(name):
        return commands[name].median("cpu")

    ratios = []
    for kernel in kernels:
        ratios.append((f"tolvpack {kernel} / cat", cpu(f"tolvpack {kernel}") / cpu("cat")))
    for kernel in kernels:
        ratios.append((f"literal / tolvpack {kernel}", cpu("literal") / cpu(f"tolvpack {kernel}")))
    for kernel in kernels:
        ratios.append((f"tolvunpack {kernel} / cat", cpu(f"tolvunpack {kernel}") / cpu("cat")))
    ratios.append((f"tolvcheck / tolvpack {widest}", cpu("tolvcheck") / cpu(f"tolvpack {widest}")))
    ratios.append(("tolvcheck --fix / tolvcheck", cpu("tolvcheck --fix") / cpu("tolvcheck")))
    ratios.append(("--fix --unsafe-fixes / tolvcheck",
                   cpu("tolvcheck --fix unsafe") / cpu("tolvcheck")))
    if args.before:
        for tool, now in (("tolvpack", f"tolvpack {widest}"), ("tolvcheck", "tolvcheck"),
                          ("tolvunpack", f"tolvunpack {widest}")):
            ratios.append((f"{tool} / {tool} before", cpu(now) / cpu(f"{tool} before")))
        ratios.append(("--fix / --fix before", cpu("tolvcheck --fix") / cpu("tolvcheck --fix before")))
        ratios.append(("--fix unsafe / before",
                       cpu("tolvcheck --fix unsafe") / cpu("--fix unsafe before")))
    if args.check_before:
        ratios.append(("tolvcheck / check-before", cpu("tolvcheck") / cpu("tolvcheck check-before")))
    ratios.append(("tolvpack / cat on 10 KB (wall)",
                   commands["tolvpack 10 KB"].median("wall") / commands["cat 10 KB"].median("wall")))
    print("ratios of CPU (user + system), but where it says wall:")
    width = max(len(label) for label, _ in ratios)
    for label, ratio in ratios:
        print(f"  {label + ':':{width + 1}} {ratio:5.2f}")
    print(f"records identical to the literal encoder's: {'yes' if same else 'NO'}")
    print(f"peak RSS: tolvpack {peak_kib([tolvpack, small])} KiB on 10 KB, "
          f"{peak_kib([tolvpack, src])} KiB on {size / 1e6:.0f} MB; "
          f"tolvunpack {peak_kib([tolvunpack, kept_records])} KiB; "
          f"tolvcheck {peak_kib([tolvcheck, src])} KiB, "
          f"--fix {fix_peak_kib(tolvcheck, src, fixed)} KiB, "
          f"--fix --unsafe-fixes {fix_peak_kib(tolvcheck, src, fixed, '--unsafe-fixes')} KiB")
    if args.before:
        before_check = os.path.join(os.path.realpath(args.before), "tolvcheck")
        print(f"peak RSS before: --fix {fix_peak_kib(before_check, src, fixed)} KiB, "
              f"--fix --unsafe-fixes {fix_peak_kib(before_check, src, fixed, '--unsafe-fixes')} KiB")
    lines = long_line_fixes(tolvcheck, args.runs)
    print("--fix --unsafe-fixes of one row of words (wall, best of the rounds): " +
          ", ".join(f"{mb} MB {ms:.0f} ms" for mb, ms in lines))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
