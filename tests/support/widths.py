"""The library's own list of the characters that take two cells, read from
its width table (platform/terminal/widths.cpp, which scripts/widths writes),
for the checks that read a terminal's screen back cell by cell."""
import os
import re

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform",
                     "terminal", "widths.cpp")


def _runs():
    with open(TABLE, encoding="utf-8") as f:
        text = f.read()
    body = text[text.index("const run wide[] = {"):]
    body = body[:body.index("};")]
    return [(int(a, 16), int(b, 16)) for a, b in re.findall(r"\{0x([0-9A-F]+), 0x([0-9A-F]+)\}",
                                                             body)]


RUNS = _runs()


def two_cells(character):
    """True for a character that the library keeps in two cells."""
    code = ord(character) if isinstance(character, str) else character
    return any(first <= code <= last for first, last in RUNS)


def pair(leading, trailing):
    """Whether two model cells, (unit, attribute) each, are the leading and
    the trailing cell of one wide character, which the library draws as
    itself over the two."""
    (unit, attribute), (other, other_attribute) = leading, trailing
    return (attribute & 0x300 == 0x100 and other_attribute & 0x300 == 0x200 and unit == other
            and (attribute ^ other_attribute) & ~0x300 == 0 and two_cells(unit))
