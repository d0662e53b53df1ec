#!/usr/bin/env python3
"""tolvunpack --html and tolvcheck --html as a person sees them, in headless Chromium.

The preview of generated records holds one section.page per record, each with its title and a
grid of 24 lines of 39 characters that are the record's cells; in a screenshot, two different
control bytes look different, which they do not where no font has their Control Pictures. The
report of the generated source holds the same sections, with the same grids, and every finding
of tolvcheck's text form once.

Usage: html_preview_test.py [--skips-without-font] TOLVPACK TOLVUNPACK TOLVCHECK
Exits 77 (skipped) where Chromium is not installed, or where no installed font has the Control
Pictures (fontconfig's fc-list tells): then the screenshot can't tell two of them apart, and the
rest is checked first. With --skips-without-font, run where that font is hidden, it exits 0 where
the run would be skipped for that reason, and says so, and 1 where it would not.
"""
import html.parser
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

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
    """Each section.page of the DOM, with the text of its .title, of its pre.grid and of each of
    its .finding elements (with their data- attributes); and the findings in section.unplaced."""

    def __init__(self):
        super().__init__()
        self.pages, self.into, self.depth, self.into_depth = [], None, 0, 0
        self.unplaced = {"findings": []}

    def handle_starttag(self, tag, attrs):
        self.depth += 1
        attributes = dict(attrs)
        classes = (attributes.get("class") or "").split()
        if tag == "section" and "page" in classes:
            self.pages.append({"title": "", "grid": "", "findings": []})
        elif tag == "section" and "unplaced" in classes:
            self.pages.append(self.unplaced)
        elif self.pages and self.into is None and "finding" in classes:
            self.pages[-1]["findings"].append(
                [attributes["data-line"], attributes["data-column"], attributes["data-kind"], ""])
            self.into, self.into_depth = "finding", self.depth
        elif self.pages and self.into is None and \
                ("title" in classes or (tag == "pre" and "grid" in classes)):
            self.into = "title" if "title" in classes else "grid"
            self.into_depth = self.depth

    def handle_endtag(self, tag):
        if self.into is not None and self.depth == self.into_depth:
            self.into = None
        self.depth -= 1

    def handle_data(self, data):
        if self.into == "finding":
            self.pages[-1]["findings"][-1][3] += data
        elif self.into:
            self.pages[-1][self.into] += data


def chromium(work, *arguments):
    """Runs headless Chromium as this machine's closed network wants it; its standard output."""
    return subprocess.run(
        [shutil.which("chromium"), "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
         "--no-first-run", "--disable-background-networking", "--disable-component-update",
         "--disable-sync", f"--user-data-dir={work}/profile", *arguments],
        check=True, capture_output=True, timeout=120).stdout


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG, as rows of (r, g, b) tuples."""
    with open(path, "rb") as f:
        data = f.read()
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    assert depth == 8 and color in (2, 6), (depth, color)
    size = 4 if color == 6 else 3
    raw, stride, rows, previous = zlib.decompress(idat), width * size, [], bytes(width * size)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - size] if i >= size else 0
            up, corner = previous[i], previous[i - size] if i >= size else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                nearest = min((abs(p - left), 0, left), (abs(p - up), 1, up),
                              (abs(p - corner), 2, corner))[2]
                line[i] = (line[i] + nearest) & 0xFF
        previous = bytes(line)
        rows.append([tuple(line[x * size:x * size + 3]) for x in range(width)])
    return rows


def dom_of(work, tool, argument, html_name):
    """The DOM, in Chromium, of what `tool --html argument` writes."""
    with open(os.path.join(work, html_name), "wb") as f:
        subprocess.run([tool, "--html", argument], cwd=work, stdout=f)
    parser = Pages()
    parser.feed(chromium(work, "--dump-dom", f"file://{work}/{html_name}").decode())
    return parser


def check_grids(parser, records):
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
    return failures


def check_dom(work, tolvpack, tolvunpack):
    with open(os.path.join(work, "pages.txt"), "wb") as f:
        f.write(page_source(7))
    subprocess.run([tolvpack, "pages.txt"], cwd=work, check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(work, "pages.bin"), "rb") as f:
        records = read_records(f.read())
    parser = dom_of(work, tolvunpack, "pages.bin", "pages.html")
    failures = check_grids(parser, records)
    print(f"{len(parser.pages)} pages checked in the preview's DOM")
    return failures


def report_source():
    """The generated pages, with lines that lose text: long rows, cut rows, split lines, rows past
    the 24th, a UTF-8 letter, and a trailing page that ends up in no record."""
    source = page_source(8).replace(b"Z\n", b"Z" + b"z" * 45 + b"\n", 3)
    source = source.replace(b"\nP105", b"\nP105\ncaf\xc3\xa9\nab\rcd\n" + b"row\n" * 30 + b"`\nP105x")
    return source + b"`\n\n  \rlost\n"


def check_report(work, tolvpack, tolvcheck):
    """The report: one section.page per record, each grid the record's, every finding once."""
    with open(os.path.join(work, "report.txt"), "wb") as f:
        f.write(report_source())
    subprocess.run([tolvpack, "report.txt"], cwd=work, check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(work, "report.bin"), "rb") as f:
        records = read_records(f.read())
    text = subprocess.run([tolvcheck, "report.txt"], cwd=work, capture_output=True).stdout
    # Every finding, without the notes that follow each.
    want = sorted(line.split(":", 1)[1] for line in text.decode().splitlines()
                  if ": note: " not in line)
    parser = dom_of(work, tolvcheck, "report.txt", "report.html")
    sections = [p for p in parser.pages if p is not parser.unplaced]
    failures = check_grids(type("Parsed", (), {"pages": sections}), records)
    got = sorted(f"{line}:{column}:{words.split(':', 2)[2]}"
                 for page in parser.pages for line, column, kind, words in page["findings"])
    if got != want:
        failures.append(f"the report's findings {got!r} are not tolvcheck's {want!r}")
    if not parser.unplaced["findings"]:
        failures.append("no finding in section.unplaced")
    print(f"{len(sections)} pages and {len(got)} findings checked in the report's DOM")
    return failures


# The preview with its first screen alone at the top left, its cells from pixel (0, 0), a row
# 20 pixels high (16 px type, line height 1.25).
ALONE = ("<style>body{margin:0;padding:0;display:block} h1,nav,section.page h2{display:none} "
         "main.sheet{display:block} section.page{padding:0;box-shadow:none;border-radius:0} "
         "pre.grid{padding:0;outline:none;background-image:none}</style></head>")


def check_control_pictures(work, tolvpack, tolvunpack):
    """Cell 0 of row 0 holds a tab, of row 1 an escape: the two must look different."""
    with open(os.path.join(work, "controls.txt"), "wb") as f:
        f.write(b"C\n\t\n\x1b\n")
    subprocess.run([tolvpack, "controls.txt"], cwd=work, check=True, stdout=subprocess.DEVNULL)
    preview = subprocess.run([tolvunpack, "--html", "controls.bin"], cwd=work, check=True,
                             capture_output=True).stdout.decode()
    with open(os.path.join(work, "controls.html"), "w") as f:
        f.write(preview.replace("</head>", ALONE, 1))
    chromium(work, "--hide-scrollbars", "--window-size=600,300",
             f"--screenshot={work}/controls.png", f"file://{work}/controls.html")
    pixels = read_png(os.path.join(work, "controls.png"))
    tab = [row[0:9] for row in pixels[0:20]]
    escape = [row[0:9] for row in pixels[20:40]]
    background = pixels[0][0]
    inked = lambda cell: any(p != background for row in cell for p in row)
    if not inked(tab) or not inked(escape):
        return ["a control byte's cell shows nothing"]
    if tab == escape:
        return ["a tab and an escape look alike: no font has their Control Pictures"]
    print("a tab and an escape look different in a screenshot")
    return []


NO_FONT = "no installed font has the Control Pictures (Debian: fonts-unifont)"


def has_control_picture_font():
    """Whether a font that has U+2409 is installed; true where fc-list can't tell."""
    if shutil.which("fc-list") is None:
        return True
    listed = subprocess.run(["fc-list", ":charset=2409", "family"], capture_output=True,
                            text=True).stdout
    return listed.strip() != ""


def main():
    arguments = sys.argv[1:]
    expect_font_skip = arguments[:1] == ["--skips-without-font"]
    tolvpack, tolvunpack, tolvcheck = arguments[1:4] if expect_font_skip else arguments[0:3]
    if shutil.which("chromium") is None:
        print("skipped: Chromium is not installed (Debian: chromium)")
        return 77
    skipped = []
    with tempfile.TemporaryDirectory() as work:
        failures = check_dom(work, tolvpack, tolvunpack)
        if has_control_picture_font():
            failures += check_control_pictures(work, tolvpack, tolvunpack)
        else:
            skipped.append("the screenshot of two control bytes: " + NO_FONT)
        failures += check_report(work, tolvpack, tolvcheck)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    if expect_font_skip:
        if skipped:
            print("without the font, the run is skipped:", skipped[0])
            return 0
        print("FAIL: the run goes on where no font has the Control Pictures")
        return 1
    if skipped:
        print("skipped:", "; ".join(skipped))
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
