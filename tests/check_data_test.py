#!/usr/bin/env python3
"""tolvcheck's forms through the real executable: on a terminal, each finding's line with a caret
and colour by default, through a pipe the gcc lines alone, as --format and --color and NO_COLOR
say; and --format=json and --format=sarif: on random sources,
each holds exactly the findings and notes of the gcc form, in its order, and JSON's fixes are what
--fix writes; SARIF has the fields of SARIF 2.1.0 that code scanning reads; both are valid UTF-8
whatever the source and its name hold; and the formats' usage errors.

    check_data_test.py TOLVCHECK
"""
import json
import os
import pty
import random
import subprocess
import sys
import codecs
import tempfile

# A byte that is no UTF-8, as the text \xNN.
codecs.register_error("as_text", lambda e: ("\\x%02x" % e.object[e.start], e.start + 1))

TOLVCHECK = os.path.abspath(sys.argv[1])
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what, file=sys.stderr)


def run(*args, cwd):
    return subprocess.run([TOLVCHECK, *args], cwd=cwd, capture_output=True)


def random_source(rng):
    pieces = ["P100", "x", " ", "\t", "\r", "\0", "\x80", "é", "ß", "—", "😀", "\xff", "`",
              "a" * 45, "b c " * 12, "\n", "\n", "\n", "\n", "\r\n"]
    text = "P1\n" + "".join(rng.choice(pieces) for _ in range(rng.randrange(5, 120)))
    return text.encode("utf-8", "surrogateescape").replace(b"\xc3\xbf", b"\xff")


def gcc_lines(finding, name):
    where = "%s:%d:%d: " % (name, finding["line"], finding["column"])
    return [where + "%s: %s [-W%s]" % (finding["severity"], finding["message"], finding["kind"]),
            where + "note: " + finding["note"]]


def with_edits(source, edits):
    out, at = b"", 0
    for start, end, text in edits:
        if start < at or end < start:
            fail("edits overlap or run backwards: %r" % ((start, end),))
        out += source[at:start] + text
        at = end
    return out + source[at:]


def check_source(source, scratch, name, rng):
    path = os.path.join(scratch, name)
    with open(path, "wb") as f:
        f.write(source)
    shown = name.encode("utf-8", "surrogateescape")
    gcc = run(name, cwd=scratch)
    data = run("--format=json", name, cwd=scratch)
    sarif = run("--format=sarif", name, cwd=scratch)
    if not (gcc.returncode == data.returncode == sarif.returncode):
        fail("%r: statuses %d, %d, %d" % (source, gcc.returncode, data.returncode, sarif.returncode))
    if gcc.stderr != data.stderr or gcc.stderr != sarif.stderr:
        fail("%r: the closing counts differ" % source)
    try:
        document = json.loads(data.stdout.decode("utf-8"))
        report = json.loads(sarif.stdout.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as error:
        fail("%r: not valid UTF-8 JSON: %s" % (source, error))
        return
    (file,) = document["files"]
    lines = []
    for finding in file["findings"]:
        lines += gcc_lines(finding, file["name"])
    if "pages_lost" in file:
        lost = file["pages_lost"]
        faulty = [f for f in file["findings"] if f["kind"] == "faulty-record" and
                  f["record"] == lost["first_faulty_record"]]
        lines.append("%s:%d:%d: note: %s" % (file["name"], faulty[0]["line"], faulty[0]["column"],
                                             lost["note"]))
    # JSON's strings write a byte that is no UTF-8 as the text \xNN.
    want = gcc.stdout.decode("utf-8", "as_text").rstrip("\n")
    if "\n".join(lines) != want:
        fail("%r: JSON's findings are not the gcc form's:\n%s\n--\n%s" % (source, "\n".join(lines), want))
    if document["findings"] != len(file["findings"]) or file["count"] != len(file["findings"]):
        fail("%r: counts" % source)
    fixed = subprocess.run([TOLVCHECK, "--fix", "-"], input=source, capture_output=True).stdout
    made = with_edits(source, [(e["start"], e["end"], e["replacement"].encode("utf-8")) for e in file["fixes"]])
    if made != fixed:
        fail("%r: JSON's fixes give %r, --fix writes %r" % (source, made, fixed))
    # SARIF: the fields that code scanning reads, and the same findings.
    if report.get("version") != "2.1.0" or "$schema" not in report:
        fail("SARIF without its version and schema")
    (sarif_run,) = report["runs"]
    driver = sarif_run["tool"]["driver"]
    rules = {rule["id"] for rule in driver["rules"]}
    if driver["name"] != "tolvcheck" or not driver.get("version") or len(rules) != 12:
        fail("SARIF's driver: %r" % driver)
    results = sarif_run["results"]
    if len(results) != len(file["findings"]):
        fail("%r: %d SARIF results for %d findings" % (source, len(results), len(file["findings"])))
    for result, finding in zip(results, file["findings"]):
        region = result["locations"][0]["physicalLocation"]["region"]
        line_start = source.rfind(b"\n", 0, finding["offset"]) + 1
        code_points = len(source[line_start:finding["offset"]].decode("utf-8", "replace")) + 1
        if (result["ruleId"] != finding["kind"] or result["ruleId"] not in rules or
                result["level"] != finding["severity"] or region["startLine"] != finding["line"] or
                region["byteOffset"] != finding["offset"] or region["byteLength"] < 1 or
                not result["message"]["text"].startswith(finding["message"])):
            fail("%r: SARIF result %r for %r" % (source, result, finding))
        if b"\r" not in source[line_start:finding["offset"]] and region["startColumn"] != code_points:
            fail("%r: SARIF column %d, in code points %d" % (source, region["startColumn"], code_points))
        fix = finding.get("fix")
        if (fix is None) != ("fixes" not in result):
            fail("%r: a fix in one form alone" % source)
        if fix:
            (replacement,) = result["fixes"][0]["artifactChanges"][0]["replacements"]
            if (replacement["deletedRegion"] != {"byteOffset": fix["start"], "byteLength": fix["end"] - fix["start"]}
                    or replacement["insertedContent"]["text"] != fix["replacement"]):
                fail("%r: SARIF's fix %r, JSON's %r" % (source, replacement, fix))
    if sarif_run["properties"]["findings"] != len(results):
        fail("SARIF's count")


def on_terminal(args, cwd, env=None):
    """What tolvcheck writes with a terminal for standard output (and standard error)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.environ.pop("NO_COLOR", None)
        os.environ.update(env or {})
        os.execv(TOLVCHECK, [TOLVCHECK, *args])
    out = b""
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        out += data
    os.waitpid(pid, 0)
    return out.replace(b"\r\n", b"\n")


def check_terminal(scratch):
    with open(os.path.join(scratch, "t.txt"), "wb") as f:
        f.write(b"P1\n\tx\n")
    caret = b"    2 | \\x09x\n      | "
    colored = b"\x1b[01m"
    cases = [  # arguments, environment, whether the line is shown, whether in colour
        ([], {}, True, True),
        ([], {"NO_COLOR": "1"}, True, False),
        ([], {"NO_COLOR": ""}, True, True),
        (["--format=gcc"], {}, False, True),
        (["--color=never"], {}, True, False),
        (["--format=full", "--color=never"], {}, True, False),
    ]
    for args, env, shown, colour in cases:
        out = on_terminal([*args, "t.txt"], scratch, env)
        if (caret in out) != shown or (colored in out) != colour:
            fail("on a terminal, %r %r: %r" % (args, env, out))
    env = dict(os.environ)
    env.pop("NO_COLOR", None)
    for args, shown, colour in [([], False, False), (["--format=full"], True, False),
                                (["--color=always"], False, True),
                                (["--format=full", "--color=always"], True, True)]:
        out = subprocess.run([TOLVCHECK, *args, "t.txt"], cwd=scratch, capture_output=True,
                             env=env).stdout
        if (b"    2 | " in out) != shown or (colored in out) != colour:
            fail("through a pipe, %r: %r" % (args, out))
    for args in [["--color=sometimes"], ["--format=fancy"]]:
        done = run(*args, "t.txt", cwd=scratch)
        if done.returncode != 2 or done.stdout:
            fail("%r: status %d" % (args, done.returncode))


def main():
    rng = random.Random(37)
    with tempfile.TemporaryDirectory() as scratch:
        check_terminal(scratch)
        for round in range(150):
            check_source(random_source(rng), scratch, "a.txt", rng)
        # A name that is no UTF-8, and one that a URI must encode.
        for name in ["n\udcffame.txt", "a b#?.txt"]:
            path = os.path.join(scratch.encode(), name.encode("utf-8", "surrogateescape"))
            with open(path, "wb") as f:
                f.write(b"P1\n\tx\n")
            for form in ["json", "sarif"]:
                out = run("--format=" + form, name.encode("utf-8", "surrogateescape"), cwd=scratch).stdout
                try:
                    document = json.loads(out.decode("utf-8"))
                except (UnicodeDecodeError, ValueError) as error:
                    fail("%r in %s: %s" % (name, form, error))
                    continue
                if form == "sarif":
                    uri = document["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]
                    want = {"n\udcffame.txt": "n%FFame.txt", "a b#?.txt": "a%20b%23%3F.txt"}[name]
                    if uri != want:
                        fail("the URI of %r is %r, not %r" % (name, uri, want))
                elif document["files"][0]["name"] != {"n\udcffame.txt": "n\\xffame.txt", "a b#?.txt": "a b#?.txt"}[name]:
                    fail("the JSON name of %r is %r" % (name, document["files"][0]["name"]))
        # Two files, one document.
        for name in ["one.txt", "two.txt"]:
            with open(os.path.join(scratch, name), "wb") as f:
                f.write(b"P1\n\tx\n")
        document = json.loads(run("--format=json", "one.txt", "two.txt", cwd=scratch).stdout)
        if [f["name"] for f in document["files"]] != ["one.txt", "two.txt"] or document["findings"] != 2:
            fail("two files: %r" % document)
        sarif = json.loads(run("--format=sarif", "one.txt", "two.txt", cwd=scratch).stdout)
        if len(sarif["runs"][0]["results"]) != 2:
            fail("two files in SARIF")
        for args in [["--format=xml"], ["--format=json", "--fix"], ["--format=sarif", "--diff"],
                     ["--format=json", "--html"], ["--format=json", "--fixits"]]:
            done = run(*args, "one.txt", cwd=scratch)
            if done.returncode != 2 or done.stdout:
                fail("%r: status %d, output %r" % (args, done.returncode, done.stdout))
    if failures:
        sys.exit(1)


main()
