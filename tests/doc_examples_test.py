#!/usr/bin/env python3
"""The examples of the README, the documents in doc/ and the manual pages run as they are shown.

A session is a code block whose first line begins with "$ ": a fenced block of the README or of a
document, or an .EX block of a manual page. Each command of the tools (and xxd, cat, head, echo) runs in bash in a
scratch folder that holds the bundled examples (examples/pages.txt and examples/menu.txt, as
themselves and as pages.txt and menu.txt), pages.bin packed from it, and the three-line news.txt
the documents show, with the
build's tools on PATH and as build/TOOL; its standard output and error, together, must be the
lines shown after it, where a line "..." stands for any number of lines. Other commands (a build,
ssh, a browser) are shown, not run. Each document runs in a folder of its own, its commands in
order.

Usage: doc_examples_test.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

RUN = {"tolvpack", "tolvunpack", "tolvcheck", "xxd", "cat", "head", "echo"}
NEWS = "P100 News index\n  AB\nK\n"

ROFF = [(r"\-", "-"), (r"\e", "\\"), (r"\&", ""), (r"\(aq", "'"), (r"\(dq", '"'),
        (r"\(ga", "`"), (r"\[de]", "\u00b0"), (r"\['e]", "\u00e9"), (r"\[u2409]", "\u2409"),
        (r"\fI", ""), (r"\fB", ""), (r"\fP", ""), (r"\fR", "")]


def readme_sessions(text):
    blocks = re.findall(r"^```[a-z]*\n(.*?)^```", text, re.S | re.M)
    return [block.splitlines() for block in blocks if block.startswith("$ ")]


def man_sessions(text):
    sessions = []
    for block in re.findall(r"^\.EX\n(.*?)^\.EE", text, re.S | re.M):
        lines = []
        for line in block.splitlines():
            for roff, plain in ROFF:
                line = line.replace(roff, plain)
            lines.append(line)
        if lines and lines[0].startswith("$ "):
            sessions.append(lines)
    return sessions


def commands(session):
    """Each command of a session, and the lines shown after it."""
    steps = []
    for line in session:
        if line.startswith("$ "):
            steps.append((line[2:], []))
        elif steps:
            steps[-1][1].append(line)
    return steps


def matches(want, got):
    """Whether the lines `got` are `want`, in which "..." stands for any number of lines."""
    if not want:
        return not got
    if want[0] == "...":
        return any(matches(want[1:], got[i:]) for i in range(len(got) + 1))
    return bool(got) and got[0] == want[0] and matches(want[1:], got[1:])


def folder(source, build, work):
    os.makedirs(work)
    shutil.copytree(os.path.join(source, "examples"), os.path.join(work, "examples"))
    for name in ("pages.txt", "menu.txt"):
        shutil.copy(os.path.join(source, "examples", name), os.path.join(work, name))
    with open(os.path.join(work, "news.txt"), "w") as f:
        f.write(NEWS)
    os.symlink(build, os.path.join(work, "build"))
    # The example's records, which the pages of tolvunpack show before they make them.
    subprocess.run([os.path.join(build, "tolvpack"), "pages.txt"], cwd=work, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def check(name, sessions, source, build, work):
    folder(source, build, work)
    env = dict(os.environ, PATH=build + os.pathsep + os.environ["PATH"], LC_ALL="C.UTF-8")
    failures, ran = [], 0
    for session in sessions:
        for command, want in commands(session):
            first = command.split()[0]
            if os.path.basename(first) not in RUN or "ssh " in command:
                continue
            done = subprocess.run(["bash", "-c", command], cwd=work, env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            got = done.stdout.decode("utf-8", "replace").splitlines()
            ran += 1
            if not matches(want, got):
                failures.append(f"{name}: $ {command}\n  shown:\n    " + "\n    ".join(want) +
                                "\n  got:\n    " + "\n    ".join(got))
    return failures, ran


def main():
    source, build = (os.path.realpath(path) for path in sys.argv[1:3])
    if shutil.which("xxd") is None:
        print("skipped: xxd is not installed (Debian: xxd)")
        return 77
    documents = [("README.md", readme_sessions)]
    for page in sorted(os.listdir(os.path.join(source, "doc"))):
        if re.search(r"\.[1-8]$", page):
            documents.append((os.path.join("doc", page), man_sessions))
        elif page.endswith(".md"):
            documents.append((os.path.join("doc", page), readme_sessions))
    failures, ran = [], 0
    with tempfile.TemporaryDirectory() as scratch:
        for number, (name, sessions_of) in enumerate(documents):
            with open(os.path.join(source, name), encoding="utf-8") as f:
                sessions = sessions_of(f.read())
            found, count = check(name, sessions, source, build,
                                 os.path.join(scratch, str(number)))
            failures += found
            ran += count
    for failure in failures:
        print("FAIL:", failure)
    print(f"{ran} commands of {len(documents)} documents run as shown"
          if not failures else f"{len(failures)} of {ran} commands do not run as shown")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
