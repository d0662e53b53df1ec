#!/usr/bin/env python3
"""Makes lib/checker/ascii_forms.inc: each character from U+0080 up that has an ASCII form, and
that form, for tolvcheck --fix to write in its place.

A character's form comes from Unicode's own decomposition data (UnicodeData.txt, Debian's
unicode-data package): its decomposition, canonical or compatibility, taken apart again and again,
with the combining marks dropped (e with acute accent is e, the fi ligature is fi, the no-break
space a space); it has one where what is left is printable ASCII of at most 8 characters. The
short list below gives those that have no decomposition to ASCII (sharp s, ligatures of their
own, typographic quotes and dashes). Every other character has none: --fix writes "?".

Usage: make_ascii_forms.py [UnicodeData.txt] > ascii_forms.inc
       make_ascii_forms.py --check ascii_forms.inc [UnicodeData.txt]
The second form says whether the table is the one the data makes: exit status 0 where it is, 1
where it is not, 77 where the data is not installed.
"""
import os
import sys

# The characters that no decomposition takes to ASCII, and their usual ASCII spellings.
HAND = {
    0x00A0: " ",     # no-break space (its decomposition says so too)
    0x00A6: "|",     # broken bar
    0x00A9: "(C)",   # copyright sign
    0x00AB: '"',     # left-pointing double angle quotation mark
    0x00AD: "-",     # soft hyphen
    0x00AE: "(R)",   # registered sign
    0x00B0: "o",     # degree sign: a raised o, one cell as it was
    0x00B1: "+/-",   # plus-minus sign
    0x00B7: ".",     # middle dot
    0x00BB: '"',     # right-pointing double angle quotation mark
    0x00C6: "AE", 0x00E6: "ae",  # ash
    0x00D0: "D", 0x00F0: "d",    # eth
    0x00D7: "x",     # multiplication sign
    0x00D8: "O", 0x00F8: "o",    # o with stroke
    0x00DE: "Th", 0x00FE: "th",  # thorn
    0x00DF: "ss",    # sharp s
    0x00F7: "/",     # division sign
    0x0110: "D", 0x0111: "d",    # d with stroke
    0x0126: "H", 0x0127: "h",    # h with stroke
    0x0131: "i",     # dotless i
    0x0138: "k",     # kra
    0x0141: "L", 0x0142: "l",    # l with stroke
    0x014A: "NG", 0x014B: "ng",  # eng
    0x0152: "OE", 0x0153: "oe",  # ligature oe
    0x0166: "T", 0x0167: "t",    # t with stroke
    0x0180: "b", 0x0197: "I", 0x01B5: "Z", 0x01B6: "z",
    0x0237: "j",     # dotless j
    0x02BC: "'",     # modifier letter apostrophe
    0x02C6: "^", 0x02DC: "~",
    0x2010: "-", 0x2011: "-", 0x2012: "-", 0x2013: "-", 0x2014: "-", 0x2015: "-",  # dashes
    0x2018: "'", 0x2019: "'", 0x201A: "'", 0x201B: "'",  # single quotation marks
    0x201C: '"', 0x201D: '"', 0x201E: '"', 0x201F: '"',  # double quotation marks
    0x2020: "+",     # dagger
    0x2022: "*",     # bullet
    0x2032: "'", 0x2033: '"',  # primes
    0x2039: "<", 0x203A: ">",  # single angle quotation marks
    0x2044: "/",     # fraction slash: makes fractions 1/2
    0x20AC: "EUR",   # euro sign
    0x2122: "TM",    # trade mark sign (its decomposition says so too)
    0x2190: "<-", 0x2192: "->",  # arrows
    0x2212: "-",     # minus sign
    0x2215: "/",     # division slash
    0x2260: "!=", 0x2264: "<=", 0x2265: ">=",
    0x2502: "|", 0x2500: "-", 0x250C: "+", 0x2510: "+", 0x2514: "+", 0x2518: "+",  # box drawing
    0xFEFF: "",      # zero width no-break space (a byte order mark): nothing
}
LONGEST = 8


def read(path):
    decompositions, categories = {}, {}
    with open(path, encoding="ascii") as data:
        for line in data:
            fields = line.split(";")
            code = int(fields[0], 16)
            categories[code] = fields[2]
            parts = fields[5].split()
            if parts and parts[0].startswith("<"):
                parts = parts[1:]
            if parts:
                decompositions[code] = [int(part, 16) for part in parts]
    return decompositions, categories


def form(code, decompositions, categories, depth=0):
    """The ASCII form of `code`, or None."""
    if code < 0x80:
        return chr(code) if 0x20 <= code < 0x7F else None
    if code in HAND:
        return HAND[code]
    if categories.get(code, "").startswith("M"):
        return ""  # a combining mark: dropped
    if code not in decompositions or depth > 8:
        return None
    text = ""
    for part in decompositions[code]:
        piece = form(part, decompositions, categories, depth + 1)
        if piece is None:
            return None
        text += piece
    return text


def table(path):
    """The text of ascii_forms.inc, made from the UnicodeData.txt at `path`."""
    decompositions, categories = read(path)
    lines = [
        "// Made by make_ascii_forms.py from Unicode's UnicodeData.txt: each character from U+0080 up",
        "// that has an ASCII form, and that form, in the order of the characters. Do not edit.",
    ]
    for code in sorted(set(decompositions) | set(HAND)):
        if code < 0x80 or categories.get(code, "").startswith("M"):
            continue
        text = form(code, decompositions, categories)
        if text is None or len(text) > LONGEST or (text == "" and code not in HAND):
            continue
        escaped = text.replace("\\", "\\\\").replace('"', '\\"')
        lines.append(f'{{0x{code:04X}, "{escaped}"}},')
    return "\n".join(lines) + "\n"


def main():
    args = sys.argv[1:]
    check = None
    if args[:1] == ["--check"]:
        check, args = args[1], args[2:]
    path = args[0] if args else "/usr/share/unicode/UnicodeData.txt"
    if check is None:
        sys.stdout.write(table(path))
        return 0
    if not os.path.exists(path):
        print(f"skipped: {path} is not installed (Debian: unicode-data)")
        return 77
    with open(check, encoding="utf-8") as committed:
        if committed.read() == table(path):
            return 0
    print(f"{check} is not the table that {path} makes: run make_ascii_forms.py again")
    return 1


if __name__ == "__main__":
    sys.exit(main())
