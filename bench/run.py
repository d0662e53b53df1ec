#!/usr/bin/env python3
"""Whole-process benchmark: tolvpack beside `cat src > dst` and the literal line-at-a-time
encoder, on a generated page source in the page cache, messages sent to /dev/null; tolvcheck on
the same source, findings sent to /dev/null; tolvunpack on its records, unpacking to a file,
testing (-t) and listing (-l, to a file).

Usage: bench/run.py [--mb 150] [--runs 7] [--seed 1]
Builds the release binaries into build-bench/, writes the corpus into bench/out/, prints medians,
ratios, MB/s and peak resident memory (from /usr/bin/time) on a small and the large source.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
OUT = os.path.join(ROOT, "bench", "out")


def sh(cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def build():
    sh(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DTOLV_BENCH=ON",
        "-DTOLV_TESTS=OFF"], stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", BUILD, "-j2", "--target", "tolvpack", "tolvcheck", "tolvunpack", "make_corpus",
        "naive_pack"],
       stdout=subprocess.DEVNULL)


def corpus(size, seed, name):
    path = os.path.join(OUT, name)
    with open(path, "wb") as f:
        sh([os.path.join(BUILD, "bench", "make_corpus"), str(size), str(seed)], stdout=f)
    return path


def timed(cmd, stdout, ok=(0,)):
    with open(stdout, "wb") as out:
        start = time.perf_counter()
        status = subprocess.run(cmd, stdout=out).returncode
        if status not in ok:
            raise SystemExit(f"{cmd[0]} exited {status}")
        return time.perf_counter() - start


def peak_kib(cmd):
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", type=float, default=150)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    os.makedirs(OUT, exist_ok=True)
    build()
    src = corpus(int(args.mb * 1e6), args.seed, "corpus.txt")
    small = corpus(150_000, args.seed, "small.txt")
    size = os.path.getsize(src)
    tolvpack = os.path.join(BUILD, "tolvpack")
    naive = os.path.join(BUILD, "bench", "naive_pack")
    tolvcheck = os.path.join(BUILD, "tolvcheck")
    tolvunpack = os.path.join(BUILD, "tolvunpack")
    records = os.path.join(OUT, "corpus.bin")
    sh([tolvpack, src], stdout=subprocess.DEVNULL)  # the records that tolvunpack reads

    commands = {
        "cat": (["cat", src], os.path.join(OUT, "cat.out")),
        "tolvpack": ([tolvpack, src], os.devnull),
        "naive": ([naive, src, os.path.join(OUT, "corpus.naive.bin")], os.devnull),
        "tolvcheck": ([tolvcheck, src], os.devnull),
        "unpack": ([tolvunpack, records], os.path.join(OUT, "unpack.out")),
        "unpack -t": ([tolvunpack, "-t", records], os.devnull),
        "unpack -l": ([tolvunpack, "-l", records], os.path.join(OUT, "list.out")),
    }
    sh(["cat", src, records], stdout=subprocess.DEVNULL)  # into the page cache
    times = {name: [] for name in commands}
    for _ in range(args.runs):  # interleaved, so that noise falls on all alike
        for name, (cmd, stdout) in commands.items():
            times[name].append(timed(cmd, stdout, ok=(0, 1) if name == "tolvcheck" else (0,)))
    median = {name: statistics.median(t) for name, t in times.items()}

    same = subprocess.run(["cmp", "-s", os.path.join(OUT, "corpus.bin"),
                           os.path.join(OUT, "corpus.naive.bin")]).returncode == 0
    print(f"corpus: {size / 1e6:.1f} MB, seed {args.seed}, {args.runs} runs, medians")
    for name in commands:
        print(f"  {name:10} {median[name] * 1000:8.1f} ms  {size / median[name] / 1e6:8.0f} MB/s")
    print(f"tolvpack / cat:   {median['tolvpack'] / median['cat']:.2f}")
    print(f"naive / tolvpack: {median['naive'] / median['tolvpack']:.2f}")
    print(f"naive / cat:      {median['naive'] / median['cat']:.2f}")
    print(f"tolvcheck / tolvpack: {median['tolvcheck'] / median['tolvpack']:.2f}")
    for name in ("unpack", "unpack -t", "unpack -l"):
        print(f"{name} / cat: {median[name] / median['cat']:.2f}")
    print(f"records identical to the naive encoder's: {'yes' if same else 'NO'}")
    print(f"peak RSS: {peak_kib([tolvpack, small])} KiB on 150 KB, "
          f"{peak_kib([tolvpack, src])} KiB on {size / 1e6:.0f} MB")
    print(f"tolvunpack peak RSS: {peak_kib([tolvunpack, records])} KiB on "
          f"{os.path.getsize(records) / 1e6:.0f} MB of records")
    print(f"tolvcheck peak RSS: {peak_kib([tolvcheck, small])} KiB on 150 KB, "
          f"{peak_kib([tolvcheck, src])} KiB on {size / 1e6:.0f} MB")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
