#!/usr/bin/env python3
"""tolvunpack --html as a person sees it: the preview of generated records, loaded in headless
Chromium, holds one section.page per record, each with its title and a grid of 24 lines of 39
characters that are the record's cells.

Usage: html_preview_test.py TOLVPACK TOLVUNPACK
Exits 77 (skipped) where Chromium is not installed.
"""
import html.parser
import os
import random
import shutil
import subprocess
import sys
import tempfile

ROWS, COLUMNS = 24, 39


def page_source(seed):
    """Pages with blank runs, markup characters, control bytes and empty titles."""
    rng = random.Random(seed)
    cells = "ab <&>\"' \t\x7f\x01Z"
    pages = []
    for number in range(30):
        title = "" if number % 11 == 5 else f"P{100 + number}"
        lines = [title + (" words" if rng.random() < 0.3 else "")]
        for _ in range(rng.randrange(0, 27)):
            lines.append("".join(rng.choice(cells) for _ in range(rng.randrange(0, 40))))
        lines.append("Z")  # every page holds a byte, so that each separator ends it
        pages.append("\n".join(lines) + "\n")
    return "`\n".join(pages).encode()


def read_records(data):
    """The records as a reader of the format sees them: (title, 936 cells)."""
    pages, at = [], 0
    while at < len(data):
        size = data[at] | data[at + 1] << 8
        content = data[at + 2:at + size - 1]
        title_size = next((i + 1 for i, b in enumerate(content[:41]) if b & 0x80), 0)
        title = bytes(content[:title_size - 1]) + bytes([content[title_size - 1] & 0x7F]) \
            if title_size else b""
        cells, cursor = [0x20] * (ROWS * COLUMNS), 0
        for byte in content[title_size:]:
            if byte > 0x80:
                cursor += byte - 0x80
            else:
                cells[cursor] = byte
                cursor += 1
        pages.append((title, cells))
        at += size
    return pages


def shown(byte):
    """What a cell shows: its character, or the Control Pictures symbol of a control byte."""
    if byte < 0x20:
        return chr(0x2400 + byte)
    if byte == 0x7F:
        return "\u2421"
    return chr(byte)


class Pages(html.parser.HTMLParser):
    """Each section.page of the DOM, with the text of its .title and of its pre.grid."""

    def __init__(self):
        super().__init__()
        self.pages, self.into = [], None

    def handle_starttag(self, tag, attrs):
        classes = (dict(attrs).get("class") or "").split()
        if tag == "section" and "page" in classes:
            self.pages.append({"title": "", "grid": ""})
        elif self.pages and ("title" in classes or (tag == "pre" and "grid" in classes)):
            self.into = "title" if "title" in classes else "grid"

    def handle_endtag(self, tag):
        if tag in ("span", "pre"):
            self.into = None

    def handle_data(self, data):
        if self.into:
            self.pages[-1][self.into] += data


def main():
    tolvpack, tolvunpack = sys.argv[1:3]
    chromium = shutil.which("chromium")
    if chromium is None:
        print("chromium is not installed: skipped")
        return 77
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "pages.txt"), "wb") as f:
            f.write(page_source(7))
        subprocess.run([tolvpack, "pages.txt"], cwd=work, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(work, "pages.bin"), "rb") as f:
            records = read_records(f.read())
        with open(os.path.join(work, "pages.html"), "wb") as f:
            subprocess.run([tolvunpack, "--html", "pages.bin"], cwd=work, check=True, stdout=f)
        dom = subprocess.run(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", f"--user-data-dir={work}/profile", "--dump-dom",
             f"file://{work}/pages.html"],
            check=True, capture_output=True, timeout=120).stdout.decode()

    parser = Pages()
    parser.feed(dom)
    failures = []
    if len(parser.pages) != len(records):
        failures.append(f"{len(parser.pages)} section.page for {len(records)} records")
    for number, (page, (title, cells)) in enumerate(zip(parser.pages, records), 1):
        want_rows = ["".join(shown(c) for c in cells[r * COLUMNS:(r + 1) * COLUMNS])
                     for r in range(ROWS)]
        if page["grid"].split("\n") != want_rows:
            failures.append(f"page {number}: grid {page['grid']!r} is not {want_rows!r}")
        if page["title"] != "".join(shown(c) for c in title):
            failures.append(f"page {number}: title {page['title']!r} is not {title!r}")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(parser.pages)} pages checked in the browser's DOM")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
