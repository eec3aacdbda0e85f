#!/usr/bin/env python3
"""Writes the runtime's simple case mapping table from UnicodeData.txt.

Usage: GenerateCaseTable.py UnicodeData.txt CaseTable.inc

Fields 12 and 13 of each line are the simple uppercase and lowercase mappings. Ranges
(<..., First> / <..., Last>) never carry a mapping, so they are skipped as they stand.
"""
import sys

# The dotless i, the long s and the dotted capital I keep their case, as .NET's invariant
# casing does, so that no other letter ever turns into an ASCII one.
KEEP_UPPER = {0x0131, 0x017F}
KEEP_LOWER = {0x0130}


def main(source, target):
    upper, lower = [], []
    with open(source, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 15:
                continue
            cp = int(fields[0], 16)
            if fields[12] and cp not in KEEP_UPPER:
                upper.append((cp, int(fields[12], 16)))
            if fields[13] and cp not in KEEP_LOWER:
                lower.append((cp, int(fields[13], 16)))
    with open(target, "w", encoding="ascii") as out:
        out.write("// Generated from UnicodeData.txt by cmake/GenerateCaseTable.py. Do not edit.\n")
        for name, table in (("UpperTable", upper), ("LowerTable", lower)):
            table.sort()
            out.write(f"constexpr CaseMapping {name}[{len(table)}] = {{\n")
            for i in range(0, len(table), 6):
                row = ", ".join(f"{{0x{a:X}, 0x{b:X}}}" for a, b in table[i:i + 6])
                out.write(f"    {row},\n")
            out.write("};\n")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: GenerateCaseTable.py UnicodeData.txt CaseTable.inc")
    main(sys.argv[1], sys.argv[2])
