"""Locales of a run's own, made by localedef from the sources of the
package `locales` into a folder that LOCPATH names, never into the
system's archive: the tests need none of the machine's installed locales.

Each is made once a folder, in the byte order of the programs that read
it. glibc's newlocale() keeps the folders of LOCPATH in memory that it
never frees: LeakSanitizer is told so by the file `leaks` of the folder.
"""
import os
import subprocess

# name: the source and the character map that localedef reads.
MATRIX = {
    "ja_JP.EUC-JP": ("ja_JP", "EUC-JP"),
    "ja_JP.SJIS": ("ja_JP", "SHIFT_JIS"),
    "zh_CN.GB18030": ("zh_CN", "GB18030"),
    "zh_TW.BIG5": ("zh_TW", "BIG5"),
    "ko_KR.EUC-KR": ("ko_KR", "EUC-KR"),
    "ru_RU.KOI8-R": ("ru_RU", "KOI8-R"),
    "ru_RU.CP1251": ("ru_RU", "CP1251"),
    "de_DE.ISO-8859-15": ("de_DE", "ISO-8859-15"),
    "en_US.ISO-8859-1": ("en_US", "ISO-8859-1"),
    "ja_JP.UTF-8": ("ja_JP", "UTF-8"),
    "zh_CN.UTF-8": ("zh_CN", "UTF-8"),
}


def make(folder, name, byte_order="--little-endian"):
    """The locale in the folder, made there unless it is already."""
    if not os.path.isdir(os.path.join(folder, name)):
        source, charmap = MATRIX[name]
        subprocess.run(["localedef", byte_order, "-i", source, "-f", charmap,
                        os.path.join(folder, name)], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(folder, "leaks"), "w") as f:
            f.write("leak:argz_add_sep\n")  # or __argz_add_sep, by the C library's own symbols
    return folder


def environment(folder, name):
    """The environment of a program under the locale: LANG names it, and
    LC_ALL and LC_CTYPE, empty, count as unset."""
    return {"LANG": name, "LC_ALL": "", "LC_CTYPE": "", "LOCPATH": folder,
            "LSAN_OPTIONS": f"suppressions={os.path.join(folder, 'leaks')}"}
