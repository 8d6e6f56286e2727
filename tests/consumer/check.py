#!/usr/bin/env python3
"""Builds a program of someone else's against the library as it is shipped,
and runs it on a console.

usage: check.py FROM BUILD C_COMPILER TOOLCHAIN [EMULATOR...]

  FROM        installed: `cmake --install BUILD` into a temporary prefix; the
              consumer is built with find_package, with the flags that
              pkg-config gives, and with plain compiler flags.
              zip: the release archive that `cpack` makes from BUILD,
              unpacked into a temporary folder; the consumer is built with
              find_package.
              subdirectory: the consumer's build adds the library's source
              tree with add_subdirectory and a binary folder of its own.
  BUILD       the library's build folder
  C_COMPILER  the compiler for the pkg-config build
  TOOLCHAIN   the CMake toolchain file for the find_package build, or "" for
              none
  EMULATOR    what runs the consumer, with a console (for Windows programs,
              Wine on a pseudo-terminal)
"""
import glob
import os
import shlex
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(command, **kwargs):
    print("$ " + " ".join(shlex.quote(word) for word in command))
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        fail(f"exit status {result.returncode}:\n{result.stdout}{result.stderr}")
    return result.stdout


def install(build, prefix):
    run(["cmake", "--install", build, "--prefix", prefix])


def unpack(build, prefix):
    packages = os.path.join(os.path.dirname(prefix), "packages")
    run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", packages])
    archives = glob.glob(os.path.join(packages, "*.zip"))
    if len(archives) != 1:
        fail(f"cpack made {archives}, not one ZIP")
    with zipfile.ZipFile(archives[0]) as archive:
        names = archive.namelist()
        archive.extractall(prefix)
    print(f"{os.path.basename(archives[0])}: {len(names)} files")
    for needed in ("bin/uptime.exe", "include/console.h", "include/console_platform.h",
                   "lib/libconsole.a", "lib/cmake/console/console-config.cmake",
                   "lib/cmake/console/console-config-version.cmake",
                   "lib/pkgconfig/console.pc", "README.md"):
        if needed not in names:
            fail(f"the archive has no {needed}: {sorted(names)}")


def run_consumer(program, emulator):
    output = run(emulator + [program])
    if "consumer: ok" not in output:
        fail(f"{program} said {output!r}")
    print(output.strip())


def with_cmake(scratch, toolchain, emulator, setting):
    build = os.path.join(scratch, "cmake")
    configure = ["cmake", "-S", HERE, "-B", build, setting, "-DCMAKE_BUILD_TYPE=Release"]
    if toolchain:
        configure.append(f"-DCMAKE_TOOLCHAIN_FILE={toolchain}")
    run(configure)
    run(["cmake", "--build", build])
    program = os.path.join(build, "consumer")
    run_consumer(program + ".exe" if os.path.exists(program + ".exe") else program, emulator)


def windows(compiler):
    return "mingw32" in run([compiler, "-dumpmachine"])


def static(compiler):
    """-static for a Windows compiler: the program then runs on a bare
    Windows, with no DLLs of the compiler's."""
    return ["-static"] if windows(compiler) else []


def program_name(scratch, name, compiler):
    return os.path.join(scratch, name + (".exe" if windows(compiler) else ""))


def with_pkg_config(prefix, scratch, compiler, emulator):
    # Only this prefix's packages: none of the machine's own.
    env = dict(os.environ, PKG_CONFIG_LIBDIR=os.path.join(prefix, "lib", "pkgconfig"))
    env.pop("PKG_CONFIG_PATH", None)
    flags = shlex.split(run(["pkg-config", "--cflags", "--libs", "console"], env=env))
    program = program_name(scratch, "consumer_pkg_config", compiler)
    run([compiler, os.path.join(HERE, "consumer.c"), "-o", program] + static(compiler) + flags)
    run_consumer(program, emulator)


def with_plain_flags(prefix, scratch, compiler, emulator):
    program = program_name(scratch, "consumer_plain", compiler)
    run([compiler, os.path.join(HERE, "consumer.c"), "-o", program,
         "-I" + os.path.join(prefix, "include"), "-L" + os.path.join(prefix, "lib"),
         "-lconsole"] + static(compiler))
    run_consumer(program, emulator)


def main():
    if len(sys.argv) < 5 or sys.argv[1] not in ("installed", "zip", "subdirectory"):
        sys.exit(__doc__)
    source, build, compiler, toolchain = sys.argv[1:5]
    emulator = sys.argv[5:]
    with tempfile.TemporaryDirectory() as scratch:
        prefix = os.path.join(scratch, "prefix")
        if source == "installed":
            install(build, prefix)
            with_cmake(scratch, toolchain, emulator, f"-DCMAKE_PREFIX_PATH={prefix}")
            with_pkg_config(prefix, scratch, compiler, emulator)
            with_plain_flags(prefix, scratch, compiler, emulator)
        elif source == "zip":
            unpack(build, prefix)
            with_cmake(scratch, toolchain, emulator, f"-DCMAKE_PREFIX_PATH={prefix}")
        else:
            library = os.path.dirname(os.path.dirname(HERE))
            with_cmake(scratch, toolchain, emulator, f"-DCONSOLE_SOURCE_DIR={library}")
    print("ok")


if __name__ == "__main__":
    main()
