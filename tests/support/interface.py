"""What the checks read of the library's header, console/console.h: the
functions that it declares and the version that it gives."""
import os
import re

HEADER = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                      "console", "console.h")


def functions(header=HEADER):
    """The names of the functions that the header declares, sorted."""
    with open(header) as f:
        return sorted(set(re.findall(r"^CON_API\b[^;(]*\b(con_\w+)\(", f.read(), re.M)))


def version(header=HEADER):
    """CON_VERSION_STRING."""
    with open(header) as f:
        return re.search(r'^#define CON_VERSION_STRING "([^"]+)"', f.read(), re.M).group(1)
