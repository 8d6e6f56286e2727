#!/usr/bin/env python3
"""Builds a program of someone else's against the library as it is shipped,
and runs it on a console.

usage: check.py FROM BUILD C_COMPILER TOOLCHAIN [EMULATOR...]

  FROM        installed: `cmake --install BUILD` into a temporary prefix; the
              consumer is built with find_package, with the flags that
              pkg-config gives, and with plain compiler flags; for Windows
              also as a default project() with a bare toolchain file, which
              must import only the system's DLLs; elsewhere also with names
              of its own that Windows has.
              zip: the release archive that `cpack` makes from BUILD,
              unpacked into a temporary folder; the consumer is built with
              find_package.
              subdirectory: the consumer's build adds the library's source
              tree with add_subdirectory and a binary folder of its own.
              deb: the Debian packages, built afresh from the tree, hold a
              manual page for the program and each function, install
              beside procps, give plain -lconsole to pkg-config, and pass
              lintian with no tag; BUILD is not used.
              architectures: the Debian packages of this machine's
              architecture and of i386, armhf, arm64 and s390x, cross-built,
              pass lintian, share their architecture-free files byte for
              byte, and install side by side; BUILD is not used.
              msvc: BUILD's console.dll exports exactly the header's
              functions, and a C program compiled by Clang for the MSVC
              target and linked by lld-link against console.lib runs with
              it.
              header: the header on Windows, alone, first and last beside
              <windows.h>, in every C and C++ standard, and with headers of
              the Microsoft kind; BUILD is not used.
              parent_subdirectory, parent_fetchcontent: a project with
              targets uptime, tour, manual_pages and uptime_report of its
              own takes the tree by add_subdirectory or by FetchContent
              (SOURCE_DIR); it configures, builds and installs, and gets
              the library alone: no program, example, manual page or
              document of the library's; BUILD is not used.
              layouts: console.pc of installs with relative and absolute
              include and library folders compiles a program through
              pkg-config, and with both relative still after the prefix
              moves; BUILD is not used.
              unity: the tree builds as one translation unit a target
              (CMAKE_UNITY_BUILD), warnings as errors; BUILD is not used.
              reproducible: the Debian packages built from two copies of
              the tree, at paths of different lengths, are the same bytes;
              BUILD is not used.
              debian_flags: the packages' build compiles with
              dpkg-buildflags' optimisation and debugging flags alone, and
              with DEB_BUILD_OPTIONS=noopt at -O0; BUILD is not used.
  BUILD       the library's build folder
  C_COMPILER  the compiler for the pkg-config build
  TOOLCHAIN   the CMake toolchain file for the find_package build, or "" for
              none
  EMULATOR    what runs the consumer, with a console (for Windows programs,
              Wine on a pseudo-terminal)
"""
import glob
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import interface  # noqa: E402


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
    # No installed file names the source tree or the build folder.
    tree = os.path.dirname(os.path.dirname(HERE))
    for folder, _, files in os.walk(prefix):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                content = f.read()
            for path in {tree, os.path.abspath(build)}:
                if path.encode() in content:
                    fail(f"{os.path.relpath(os.path.join(folder, name), prefix)} names {path}")


def unpack(build, prefix):
    packages = os.path.join(os.path.dirname(prefix), "packages")
    run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", packages])
    archives = glob.glob(os.path.join(packages, "*.zip"))
    if len(archives) != 1:
        fail(f"cpack made {archives}, not one ZIP")
    # One folder, named as the archive is.
    folder = os.path.basename(archives[0])[:-len(".zip")] + "/"
    with zipfile.ZipFile(archives[0]) as archive:
        names = archive.namelist()
        archive.extractall(os.path.dirname(prefix))
    os.rename(os.path.join(os.path.dirname(prefix), folder), prefix)
    print(f"{os.path.basename(archives[0])}: {len(names)} files")
    outside = [name for name in names if not name.startswith(folder)]
    if outside:
        fail(f"the archive has files outside {folder}: {outside}")
    for needed in ("bin/uptime.exe", "bin/console.dll", "include/console/console.h",
                   "lib/libconsole.a", "lib/libconsole.dll.a", "lib/console.lib",
                   "lib/cmake/console/console-config.cmake",
                   "lib/cmake/console/console-config-version.cmake",
                   "lib/pkgconfig/console.pc", "lib/pkgconfig/console-dll.pc", "README.md",
                   "LICENSE", "console.def", "tour.c"):
        if folder + needed not in names:
            fail(f"the archive has no {needed}: {sorted(names)}")


def run_consumer(program, emulator):
    output = run(emulator + [program])
    if "consumer: ok" not in output:
        fail(f"{program} said {output!r}")
    print(output.strip())


def with_cmake(scratch, toolchain, emulator, setting, target="console::console", dll=None):
    """The consumer's own CMake project, linking the target; the DLL, if
    given, is put beside the program."""
    build = os.path.join(scratch, "cmake-" + target.replace(":", ""))
    configure = ["cmake", "-S", HERE, "-B", build, setting, "-DCMAKE_BUILD_TYPE=Release",
                 f"-DCONSUMER_TARGET={target}"]
    if toolchain:
        configure.append(f"-DCMAKE_TOOLCHAIN_FILE={toolchain}")
    run(configure)
    run(["cmake", "--build", build])
    if dll:
        shutil.copy(dll, build)
    program = os.path.join(build, "consumer")
    program = program + ".exe" if os.path.exists(program + ".exe") else program
    run_consumer(program, emulator)
    return program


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
         "-I" + os.path.join(prefix, "include", "console"), "-L" + os.path.join(prefix, "lib"),
         "-lconsole"] + static(compiler))
    run_consumer(program, emulator)


def with_own_names(prefix, scratch, compiler, emulator):
    """A C program that defines BOOL, DWORD, HANDLE, TRUE, GetTickCount and
    CreateFileA of its own links the installed library and runs."""
    env = dict(os.environ, PKG_CONFIG_LIBDIR=os.path.join(prefix, "lib", "pkgconfig"))
    env.pop("PKG_CONFIG_PATH", None)
    flags = shlex.split(run(["pkg-config", "--cflags", "--libs", "console"], env=env))
    program = program_name(scratch, "consumer_own_names", compiler)
    run([compiler, "-Wall", "-Werror", os.path.join(HERE, "own_names.c"), "-o", program] + flags)
    run_consumer(program, emulator)


def cxx_compiler(compiler):
    """The C++ driver beside a C one: i686-w64-mingw32-gcc-posix gives
    i686-w64-mingw32-g++-posix."""
    folder, name = os.path.split(compiler)
    return os.path.join(folder, re.sub(r"gcc(?=[^/]*$)", "g++", name))


def with_dll(prefix, scratch, compiler, emulator):
    """MinGW's program against console.dll through its import library, the
    DLL beside it."""
    program = program_name(scratch, "consumer_dll", compiler)
    run([compiler, os.path.join(HERE, "consumer.c"), "-o", program,
         "-I" + os.path.join(prefix, "include", "console"), "-L" + os.path.join(prefix, "lib"),
         "-lconsole.dll"] + static(compiler))
    shutil.copy(os.path.join(prefix, "bin", "console.dll"), scratch)
    triple = run([compiler, "-dumpmachine"]).strip()
    details = run([f"{triple}-objdump", "-p", program])
    if "DLL Name: console.dll" not in details:
        fail("the program does not import console.dll")
    run_consumer(program, emulator)


def with_callee_pops(prefix, scratch, compiler, emulator):
    """A 32-bit program built with -mrtd against the static library and
    against console.dll: the header's __cdecl holds whatever the program's
    default convention, and the stack stays whole over 600,000 calls."""
    include, lib = os.path.join(prefix, "include", "console"), os.path.join(prefix, "lib")
    shutil.copy(os.path.join(prefix, "bin", "console.dll"), scratch)
    for name, link in (("static", ["-lconsole"]), ("dll", ["-DCON_DLL", "-lconsole.dll"])):
        program = program_name(scratch, f"consumer_callee_pops_{name}", compiler)
        run([compiler, "-mrtd", "-Wall", "-Werror", os.path.join(HERE, "callee_pops.c"), "-o",
             program, "-I" + include, "-L" + lib, *link, "-static"])
        run_consumer(program, emulator)


def with_readme_lines(prefix, scratch, compiler, emulator):
    """The README's MinGW lines as written: -lconsole with -static links the
    static library and imports no console.dll; without -static it takes
    libconsole.dll.a and needs console.dll; console-dll.pc links the DLL."""
    triple = run([compiler, "-dumpmachine"]).strip()
    include, lib = os.path.join(prefix, "include", "console"), os.path.join(prefix, "lib")
    folder = os.path.join(scratch, "readme")
    os.makedirs(folder)
    env = dict(os.environ, PKG_CONFIG_LIBDIR=os.path.join(lib, "pkgconfig"))
    env.pop("PKG_CONFIG_PATH", None)
    dll_flags = shlex.split(run(["pkg-config", "--cflags", "--libs", "console-dll"], env=env))
    for name, flags, wanted in (
            ("static", ["-I" + include, "-L" + lib, "-lconsole", "-static"], False),
            ("dynamic", ["-I" + include, "-L" + lib, "-lconsole"], True),
            ("pkg-config console-dll", dll_flags + ["-static"], True)):
        program = os.path.join(folder, name.replace(" ", "_") + ".exe")
        run([compiler, os.path.join(HERE, "consumer.c"), "-o", program, *flags])
        takes_dll = "console.dll" in imported_dlls(program, triple)
        print(f"{name}: {'imports' if takes_dll else 'does not import'} console.dll")
        if takes_dll != wanted:
            fail(f"{name}: the program {'imports' if takes_dll else 'does not import'}"
                 " console.dll")
    # CON_DLL declares the functions dllimport: their calls go through the
    # DLL's import table, which the static library alone does not give.
    refused = subprocess.run([compiler, os.path.join(HERE, "consumer.c"), "-o",
                              os.path.join(folder, "refused.exe"), "-DCON_DLL", "-I" + include,
                              "-L" + lib, "-lconsole", "-static"], capture_output=True, text=True)
    if refused.returncode == 0 or not re.search(r"imp_+con_", refused.stdout + refused.stderr):
        fail("with CON_DLL the static library linked: the functions are not dllimport")
    print("with CON_DLL the static library alone does not link: the calls are dllimport")
    shutil.copy(os.path.join(prefix, "bin", "console.dll"), folder)
    run_consumer(os.path.join(folder, "dynamic.exe"), emulator)
    run_consumer(os.path.join(folder, "pkg-config_console-dll.exe"), emulator)


def version_resource(dll):
    """console.dll's version resource holds the header's version."""
    version = interface.version()
    with open(dll, "rb") as f:
        data = f.read()
    at = data.find("FileVersion".encode("utf-16-le"))
    if at < 0 or data.find((version + "\0").encode("utf-16-le"), at) < 0:
        fail(f"console.dll has no version resource of version {version}")
    print(f"console.dll's version resource: {version}")


def example_as_the_readme_says(prefix, compiler):
    """The example in the archive builds with the line of its README, run in
    the archive's folder with the compiler of its architecture, into a
    program that needs no DLL but the system's."""
    with open(os.path.join(prefix, "README.md")) as f:
        readme = f.read()
    line = re.search(r"^    (\S+-w64-mingw32-gcc tour\.c .*)$", readme, re.M).group(1)
    triple = run([compiler, "-dumpmachine"]).strip()
    # The README of each archive speaks of its own architecture, and of
    # Windows alone.
    compilers = set(re.findall(r"\b(\S+-w64-mingw32)-gcc\b", readme))
    if compilers != {triple}:
        fail(f"the README of the {triple} archive names the compilers {sorted(compilers)}")
    for other in ("Linux", "console-uptime", "libconsole.so", "procps"):
        if other in readme:
            fail(f"the README of the {triple} archive speaks of {other}")
    words = shlex.split(line)
    words[0] = compiler
    run(words, cwd=prefix)
    dlls = imported_dlls(os.path.join(prefix, "tour.exe"), triple)
    if dlls != ["kernel32.dll", "msvcrt.dll"]:
        fail(f"the example imports {dlls}")
    print(f"the README's line builds the example: {line}")


def imported_dlls(program, triple):
    """The DLLs that a Windows program imports, in lower case and sorted,
    printed too."""
    details = run([f"{triple}-objdump", "-p", program])
    dlls = sorted(d.lower() for d in re.findall(r"DLL Name: (\S+)", details))
    print("imports: " + ", ".join(dlls))
    return dlls


def with_plain_project(prefix, scratch, compiler, emulator):
    """A default project() with a toolchain file that names the system and the
    compilers and nothing more: the program links with the C linker and
    imports only the system's DLLs."""
    triple = run([compiler, "-dumpmachine"]).strip()
    toolchain = os.path.join(scratch, "plain-toolchain.cmake")
    with open(toolchain, "w") as f:
        f.write(f"set(CMAKE_SYSTEM_NAME Windows)\n"
                f"set(CMAKE_C_COMPILER {compiler})\n"
                f"set(CMAKE_CXX_COMPILER {cxx_compiler(compiler)})\n")
    build = os.path.join(scratch, "plain")
    run(["cmake", "-S", os.path.join(HERE, "plain"), "-B", build, f"-DCMAKE_PREFIX_PATH={prefix}",
         f"-DCMAKE_TOOLCHAIN_FILE={toolchain}", "-DCMAKE_BUILD_TYPE=Release"])
    run(["cmake", "--build", build, "--verbose"])
    program = os.path.join(build, "consumer.exe")
    dlls = imported_dlls(program, triple)
    if dlls != ["kernel32.dll", "msvcrt.dll"]:
        fail(f"the plain consumer imports {dlls}")
    run_consumer(program, emulator)


def exports_exactly_the_interface(dll, triple):
    """console.dll exports the header's con_ functions and nothing else."""
    declared = set(header_functions())
    details = run([f"{triple}-objdump", "-p", dll])
    table = details[details.index("[Ordinal/Name Pointer] Table"):]
    exported = set(re.findall(r"^\s+\[\s*\d+\] (\S+)$", table, re.M))
    print(f"console.dll exports {len(exported)} functions")
    if exported != declared:
        fail(f"console.dll exports {sorted(exported ^ declared)} beyond or short of the header")


# What msvc_consumer.c's entry calls of KERNEL32, with its 32-bit stdcall
# argument bytes.
STARTUP_IMPORTS = ["ExitProcess@4", "GetStdHandle@4", "WriteFile@20"]


def import_library(scratch, name, names, machine, wide, dll_name=None):
    """An import library, NAME.lib in scratch, made by llvm-dlltool from a
    module-definition file of the names that DLL_NAME.dll (NAME.dll unless
    given) exports. 32-bit stdcall names carry their argument bytes; -k
    drops them from the names that the DLL is asked for, and 64-bit names
    have none."""
    definition = os.path.join(scratch, f"{name}.def")
    with open(definition, "w") as f:
        f.write(f"LIBRARY {dll_name or name}.dll\nEXPORTS\n" +
                "".join(f"    {n.split('@')[0] if wide else n}\n" for n in sorted(set(names))))
    library = os.path.join(scratch, f"{name}.lib")
    run(["llvm-dlltool", "-m", machine, "-d", definition, "-l", library, "-k"])
    return library


# Headers of the Microsoft kind: Wine's SDK headers, standing in for
# Microsoft's own in a compile with no other system header.
SDK_HEADERS = ["/usr/include/wine/wine/msvcrt", "/usr/include/wine/wine/windows"]


def msvc_compile(target, wide, callee_pops=True):
    """Clang for the MSVC target with the SDK-like headers and the library's
    header, and on 32-bit with the callee-pops default (/Gz), which the
    header's __cdecl must override, unless told otherwise: <windows.h> of
    the SDK-like headers defines compiler builtins that it refuses then."""
    include = os.path.join(os.path.dirname(os.path.dirname(HERE)), "console")
    return (["clang", f"--target={target}", "-O2", "-Wall", "-Wextra", "-Werror", "-nostdlibinc"]
            + [f"-isystem{folder}" for folder in SDK_HEADERS] + ["-I" + include]
            + ([] if wide or not callee_pops else ["-mrtd"]))


def with_msvc_tools(build, scratch, compiler, emulator):
    """A C program compiled by Clang for the MSVC target with the library's
    header and SDK-like headers, on 32-bit with the callee-pops default, and
    linked by lld-link against console.lib and import libraries of the
    system's DLLs made by llvm-dlltool, then run with console.dll beside
    it."""
    triple = run([compiler, "-dumpmachine"]).strip()
    wide = triple.startswith("x86_64")
    target, machine = (("x86_64-pc-windows-msvc", "i386:x86-64") if wide
                       else ("i686-pc-windows-msvc", "i386"))
    dll = os.path.join(build, "console.dll")
    exports_exactly_the_interface(dll, triple)
    kernel32 = import_library(scratch, "kernel32", STARTUP_IMPORTS, machine, wide)
    program = os.path.join(scratch, "msvc_consumer.exe")
    objects = os.path.join(scratch, "msvc_consumer.obj")
    run(msvc_compile(target, wide) + ["-DCON_DLL", "-c", os.path.join(HERE, "msvc_consumer.c"),
                                      "-o", objects])
    run(["lld-link", "/nologo", "/nodefaultlib", "/subsystem:console", "/entry:start",
         f"/out:{program}", objects, os.path.join(build, "console.lib"), kernel32])
    shutil.copy(dll, scratch)
    dlls = imported_dlls(program, triple)
    if dlls != ["console.dll", "kernel32.dll"]:
        fail(f"the MSVC consumer imports {dlls}")
    run_consumer(program, emulator)
    with_msvc_static(build, scratch, target, machine, wide, triple, emulator)


def with_msvc_static(build, scratch, target, machine, wide, triple, emulator):
    """The same program with the static library: lld-link takes MinGW's
    archive with the import libraries of what it calls, KERNEL32's console
    functions and msvcrt's heap, and on 32-bit only with /safeseh:no, as
    the package's README says."""
    library = os.path.join(build, "libconsole.a")
    undefined = run([f"{triple}-nm", "-u", library]).split()
    kernel32 = sorted({name[len("__imp_"):].lstrip("_" if not wide else "")
                       for name in undefined if name.startswith("__imp_")})
    msvcrt = sorted({name.lstrip("_") if not wide else name for name in undefined
                     if not name.startswith("__imp_") and not name.startswith("_Z") and
                     name.strip("_") in ("malloc", "free")})
    libraries = [import_library(scratch, "static-kernel32", kernel32 + STARTUP_IMPORTS, machine,
                                wide, "kernel32"),
                 import_library(scratch, "static-msvcrt", msvcrt, machine, wide, "msvcrt")]
    # The library's functions from the archive, not imported: no CON_DLL.
    objects = os.path.join(scratch, "msvc_static.obj")
    run(msvc_compile(target, wide) + ["-c", os.path.join(HERE, "msvc_consumer.c"), "-o", objects])
    program = os.path.join(scratch, "msvc_static.exe")
    link = ["lld-link", "/nologo", "/nodefaultlib", "/subsystem:console", "/entry:start",
            f"/out:{program}", objects, library] + libraries
    if not wide:
        refused = subprocess.run(link, capture_output=True, text=True)
        if refused.returncode == 0 or "safeseh" not in refused.stdout + refused.stderr:
            fail("lld-link took the 32-bit static library without /safeseh:no")
        link.append("/safeseh:no")
    run(link)
    run_consumer(program, emulator)


def header_functions():
    """The names of the functions that console.h declares."""
    names = interface.functions()
    if not names:
        fail("no function found in console.h")
    return names


def check_manual_pages(tree):
    """Every page renders without a warning, by mandoc's lint and by man."""
    pages = sorted(glob.glob(os.path.join(tree, "docs", "man", "*.[13]")))
    for page in pages:
        lint = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", page],
                              capture_output=True, text=True)
        shown = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page],
                               capture_output=True, text=True,
                               env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="1"))
        complaints = (lint.stdout + lint.stderr + shown.stderr).strip()
        if lint.returncode or shown.returncode or complaints:
            fail(f"{os.path.basename(page)} does not render cleanly: {complaints}")
        # The heading names the volume and no other system's, and the foot
        # this project and its version.
        lines = [line for line in re.sub(r".\x08", "", shown.stdout).splitlines() if line.strip()]
        if "BSD" in lines[0] or not re.search(r"\bconsole \d+\.\d+\b", lines[-1]):
            fail(f"{os.path.basename(page)} is headed {lines[0].split()} and footed"
                 f" {lines[-1].split()}")
    print(f"{len(pages)} manual pages render without a warning, headed by their volume"
          " and footed with the project's version")


def needed(program):
    """The shared objects that an ELF file names as needed."""
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", run(["readelf", "-d", program]))


def make_packages(tree, scratch, architecture):
    """The three packages as scripts/release deb makes them, of the build
    machine's architecture, or cross-built for architecture; their paths."""
    name = architecture or "native"
    build, dist = os.path.join(scratch, "deb-" + name), os.path.join(scratch, "dist-" + name)
    toolchain = [f"-DCMAKE_TOOLCHAIN_FILE={tree}/cmake/linux-{architecture}.cmake"] \
        if architecture else []
    run(["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=None", "-DBUILD_TESTING=OFF",
         "-DCONSOLE_DEBIAN_PACKAGE=ON", "-DCMAKE_INSTALL_PREFIX=/usr", *toolchain])
    run(["cmake", "--build", build, "--parallel", str(os.cpu_count() or 2)])
    run([os.path.join(tree, "cmake", "debian", "packages"), build, dist])
    return sorted(glob.glob(os.path.join(dist, "*.deb")))


def scratch_root(root):
    """An empty dpkg database at root; a function that runs dpkg on it. The
    root has none of the packages that these depend on, and the ldconfig
    trigger cannot run there. dpkg looks for ldconfig and start-stop-daemon
    on the PATH, which for a normal user has no sbin."""
    for folder in ("var/lib/dpkg/info", "var/lib/dpkg/updates"):
        os.makedirs(os.path.join(root, folder))
    open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
    env = dict(os.environ, PATH=os.environ.get("PATH", "") + ":/usr/local/sbin:/usr/sbin:/sbin")
    return lambda arguments: run(["dpkg", f"--root={root}", "--force-not-root",
                                  "--force-script-chrootless", *arguments], env=env)


def no_lintian_tags(packages, scratch):
    """lintian reports no tag of the packages, informational ones included;
    its working folders in the check's own, which go with it."""
    packages = list(packages)
    report = subprocess.run(["lintian", "-I", "--tag-display-limit", "0", *packages],
                            capture_output=True, text=True,
                            env=dict(os.environ, TMPDIR=scratch)).stdout
    tags = [line for line in report.splitlines() if re.match(r"[EWIXP]: ", line)]
    if tags:
        fail(f"lintian reports {tags}")
    print(f"lintian: no tags in the {len(packages)} packages")


def debian_package(scratch, compiler, emulator):
    """The Debian packages that scripts/release makes: the shared library's,
    the development files' and the program's, each with its manual pages,
    every function of the header with a page, the program depending on the
    library through its symbols file. They install beside procps, with no
    file of procps' own, into a scratch root. There the program runs with
    the root's libconsole.so.1; a C program builds with pkg-config, against
    the shared library and with --static against the archive, and with
    find_package against each; a -fPIC -shared plugin takes the archive in
    and exports the interface alone. lintian reports no tag, informational
    ones included."""
    tree = os.path.dirname(os.path.dirname(HERE))
    check_manual_pages(tree)
    packages = {run(["dpkg-deb", "-f", path, "Package"]).strip(): path
                for path in make_packages(tree, scratch, None)}
    if sorted(packages) != ["console-uptime", "libconsole-dev", "libconsole1"]:
        fail(f"the packages are {sorted(packages)}, not console-uptime, libconsole-dev and"
             " libconsole1")
    contents = {}
    for name, path in sorted(packages.items()):
        contents[name] = {line.split()[5].lstrip(".") for line in
                          run(["dpkg-deb", "-c", path]).splitlines() if not line.endswith("/")}
        print(f"{os.path.basename(path)}:\n  " + "\n  ".join(sorted(contents[name])))
    libdir = "/usr/lib/" + run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).strip()
    with open(os.path.join(tree, "console", "console.h")) as f:
        version = re.search(r'CON_VERSION_STRING "([^"]+)"', f.read()).group(1)
    documents = {f"/usr/share/doc/{name}/{document}" for name in packages
                 for document in ("copyright", "changelog.gz")}
    wanted = {
        "console-uptime": {"/usr/bin/console-uptime", "/usr/share/man/man1/console-uptime.1.gz"},
        "libconsole1": {f"{libdir}/libconsole.so.1", f"{libdir}/libconsole.so.{version}"},
        "libconsole-dev": {"/usr/include/console/console.h", f"{libdir}/libconsole.a",
                           f"{libdir}/libconsole.so", f"{libdir}/pkgconfig/console.pc",
                           f"{libdir}/cmake/console/console-config.cmake",
                           "/usr/share/man/man3/console.3.gz",
                           "/usr/share/doc/libconsole-dev/README.md"}
        | {f"/usr/share/man/man3/{name}.3.gz" for name in header_functions()}}
    for name in packages:
        want = wanted[name] | {d for d in documents if f"/doc/{name}/" in d}
        if not want <= contents[name]:
            fail(f"{name} lacks {sorted(want - contents[name])}")
    if contents["libconsole1"] - wanted["libconsole1"] - documents:
        fail(f"libconsole1 holds more: {sorted(contents['libconsole1'] - wanted['libconsole1'])}")
    print(f"{len(header_functions())} functions of the header, each with its page")
    procps = set(run(["dpkg-query", "-L", "procps"]).split())
    for name in packages:
        if contents[name] & procps:
            fail(f"{name} holds procps' files: {sorted(contents[name] & procps)}")
    fields = {name: run(["dpkg-deb", "-f", path, "Depends"]).strip()
              for name, path in packages.items()}
    print("\n".join(f"{name} depends on: {depends}" for name, depends in sorted(fields.items())))
    if not re.search(r"(^|, )libconsole1 \(>= 1\.0\)", fields["console-uptime"]):
        fail("console-uptime does not depend on libconsole1 (>= 1.0), as its symbols give")
    if not re.search(rf"(^|, )libconsole1 \(= {re.escape(version)}\)", fields["libconsole-dev"]):
        fail("libconsole-dev does not depend on libconsole1 of its own version")
    # dpkg-deb --info lists the control files, one a line: "size bytes, ... name".
    members = set(re.findall(r"^ +\d+ bytes, +\d+ lines? +\*? *(\S+)",
                             run(["dpkg-deb", "--info", packages["libconsole1"]]), re.M))
    if not {"symbols", "shlibs", "triggers"} <= members:
        fail(f"libconsole1's control files are {sorted(members)}")

    root = os.path.join(scratch, "root")
    dpkg = scratch_root(root)
    dpkg(["--force-depends", "--no-triggers", "-i", *packages.values()])
    library_dir = root + libdir
    os.environ["LD_LIBRARY_PATH"] = library_dir
    program = os.path.join(root, "usr", "bin", "console-uptime")
    found = run(["ldd", program])
    if f"libconsole.so.1 => {library_dir}/libconsole.so.1 " not in found:
        fail(f"console-uptime does not take the root's libconsole.so.1:\n{found}")
    output = run(["setsid", "-w", program], stdin=subprocess.DEVNULL)
    if not re.fullmatch(r"\d.* hours[0-9A-F]{8}[0-9A-F]{8}:[0-9A-F]{8}", output):
        fail(f"the installed console-uptime printed {output!r}")
    print(f"the installed console-uptime ran with {library_dir}/libconsole.so.1")

    # pkg-config as it reads the installed file, and as a build finds the
    # scratch root's files through its sysroot.
    config = dict(os.environ, PKG_CONFIG_PATH=library_dir + "/pkgconfig")
    for static in (False, True):
        libs = run(["pkg-config", "--libs", *(["--static"] if static else []), "console"],
                   env=config).split()
        if libs != (["-lconsole", "-pthread", "-ldl"] if static else ["-lconsole"]):
            fail(f"pkg-config --libs{' --static' if static else ''} console gives {libs}")
        flags = shlex.split(run(["pkg-config", "--cflags", "--libs",
                                 *(["--static"] if static else []), "console"],
                                env=dict(config, PKG_CONFIG_SYSROOT_DIR=root)))
        program = os.path.join(scratch, "pkg_config_" + ("static" if static else "shared"))
        run([compiler, os.path.join(HERE, "consumer.c"), "-o", program, *flags,
             "-L" + library_dir, *(["-static", "-Wl,--fatal-warnings"] if static else [])])
        expect_shared(program, not static)
        run_consumer(program, emulator)
        print(f"a C program built with {' '.join(flags)}"
              + (" -static" if static else "") + " and the scratch root's library")
    for target, shared in (("console::shared", True), ("console::console", False)):
        program = with_cmake(scratch, "", emulator, f"-DCMAKE_PREFIX_PATH={root}/usr", target)
        expect_shared(program, shared)
    plugin_links_the_archive(scratch, compiler, emulator, root + "/usr/include/console",
                             library_dir)

    no_lintian_tags(packages.values(), scratch)


# Debian's architectures that the packages are cross-built for, with the
# cross compiler's triplet and the qemu-user that runs their programs (none:
# the build machine runs them).
ARCHITECTURES = {"i386": ("i686-linux-gnu", None), "armhf": ("arm-linux-gnueabihf", "qemu-arm"),
                 "arm64": ("aarch64-linux-gnu", "qemu-aarch64"),
                 "s390x": ("s390x-linux-gnu", "qemu-s390x")}


def debian_architectures(scratch, emulator):
    """The three packages of the build machine's architecture and of each
    of ARCHITECTURES, cross-built as scripts/release deb --arch builds them:
    each with its own Architecture, lintian clean; every file of a
    Multi-Arch: same package that is not in the architecture's own library
    folder the same bytes in every architecture's; libconsole1 and
    libconsole-dev of all of them installed into one scratch root, where a
    C program of each architecture builds with its pkg-config file and runs
    with that architecture's libconsole.so.1 of the root."""
    tree = os.path.dirname(os.path.dirname(HERE))
    native = run(["dpkg", "--print-architecture"]).strip()
    packages = {}
    for architecture in [native, *ARCHITECTURES]:
        cross = None if architecture == native else architecture
        for path in make_packages(tree, scratch, cross):
            fields = run(["dpkg-deb", "-f", path, "Package", "Architecture", "Multi-Arch"])
            name = re.search(r"^Package: (\S+)", fields, re.M).group(1)
            found = re.search(r"^Architecture: (\S+)", fields, re.M).group(1)
            if found != architecture:
                fail(f"{os.path.basename(path)} is for {found}, not {architecture}")
            same = re.search(r"^Multi-Arch: same$", fields, re.M) is not None
            packages[architecture, name] = (path, same)
    print(f"{len(packages)} packages: " + ", ".join(
        os.path.basename(path) for path, _ in packages.values()))

    # The files that a Multi-Arch: same package shares with its other
    # architectures: every file but those of its own library folder.
    def shared_files(path, architecture):
        folder = os.path.join(scratch, "unpacked", os.path.basename(path))
        os.makedirs(folder, exist_ok=True)
        run(["dpkg-deb", "-x", path, folder])
        own = "usr/lib/" + run(["dpkg-architecture", f"-a{architecture}",
                                "-qDEB_HOST_MULTIARCH"]).strip() + "/"
        files = {}
        for where, _, names in os.walk(folder):
            for name in names:
                relative = os.path.relpath(os.path.join(where, name), folder)
                if not relative.startswith(own):
                    with open(os.path.join(where, name), "rb") as f:
                        files[relative] = f.read()
        return files
    for name in sorted({name for (_, name), (_, same) in packages.items() if same}):
        first = shared_files(packages[native, name][0], native)
        for architecture in ARCHITECTURES:
            other = shared_files(packages[architecture, name][0], architecture)
            differ = sorted(relative for relative in first.keys() | other.keys()
                            if first.get(relative) != other.get(relative))
            if differ:
                fail(f"{name} of {native} and of {architecture} differ in {differ}")
        print(f"{name}: the {len(first)} files outside the library folder are the same bytes"
              f" in all {1 + len(ARCHITECTURES)} architectures")

    no_lintian_tags([path for path, _ in packages.values()], scratch)

    root = os.path.join(scratch, "root")
    dpkg = scratch_root(root)
    for architecture in ARCHITECTURES:
        dpkg(["--add-architecture", architecture])
    dpkg(["--force-depends", "--no-triggers", "-i",
          *(path for (_, name), (path, same) in packages.items() if same)])
    print(f"libconsole1 and libconsole-dev of {native}, {', '.join(ARCHITECTURES)}"
          " installed into one root")
    for architecture, (triplet, qemu) in ARCHITECTURES.items():
        library_dir = root + "/usr/lib/" + run(["dpkg-architecture", f"-a{architecture}",
                                                "-qDEB_HOST_MULTIARCH"]).strip()
        flags = shlex.split(run(["pkg-config", "--cflags", "--libs", "console"],
                                env=dict(os.environ, PKG_CONFIG_LIBDIR=library_dir + "/pkgconfig",
                                         PKG_CONFIG_SYSROOT_DIR=root)))
        program = os.path.join(scratch, "consumer-" + architecture)
        run([f"{triplet}-gcc", os.path.join(HERE, "consumer.c"), "-o", program, *flags,
             "-L" + library_dir, f"-Wl,-rpath-link,{library_dir}"])
        machine = re.search(r"Machine:\s+(.+)", run(["readelf", "-h", program])).group(1)
        print(f"{architecture}: a C program built with {' '.join(flags)}: {machine}")
        # With the cross compiler's C library, as the cross-built tests run.
        sysroot = f"/usr/{triplet}"
        if qemu:
            cross_root = os.path.join(scratch, "cross-root-" + architecture)
            run([os.path.join(tree, "cmake", "cross-root"), cross_root, sysroot, triplet])
            runner = [qemu, "-L", cross_root, "-E", f"LD_LIBRARY_PATH={library_dir}"]
        else:
            runner = [f"{sysroot}/lib/ld-linux.so.2", "--library-path",
                      f"{library_dir}:{sysroot}/lib"]
        run_consumer(program, emulator + runner)


def expect_shared(program, shared):
    """The program needs libconsole.so.1 when it was linked against the shared
    library, and nothing of the library when linked against the archive."""
    takes = "libconsole.so.1" in needed(program)
    print(f"{os.path.basename(program)} {'needs' if takes else 'does not need'} libconsole.so.1")
    if takes != shared:
        fail(f"{program} {'needs' if takes else 'does not need'} libconsole.so.1")


def plugin_links_the_archive(scratch, compiler, emulator, include, library_dir):
    """A plugin built with -fPIC -shared links the archive in, exports its
    own function and the header's that it takes in, nothing of the library's
    internals, and draws when a program loads it."""
    plugin = os.path.join(scratch, "plugin.so")
    run([compiler, "-fPIC", "-shared", "-Wall", "-Werror", os.path.join(HERE, "plugin.c"),
         "-o", plugin, "-I" + include, os.path.join(library_dir, "libconsole.a"), "-pthread",
         "-Wl,-z,defs"])
    exported = set(run(["nm", "-D", "--defined-only", "--format=posix", plugin]).split("\n"))
    exported = {line.split()[0] for line in exported if line}
    foreign = sorted(exported - set(header_functions()) - {"plugin_draw"})
    print(f"the plugin exports {len(exported)} symbols"
          + (f", beyond its own and the interface: {foreign}" if foreign else ""))
    calls = {"con_goto", "con_set_attribute", "con_write_string", "con_cursor_column"}
    if foreign or not calls <= exported:
        fail(f"the plugin exports {sorted(exported)}")
    host = os.path.join(scratch, "plugin_host")
    run([compiler, os.path.join(HERE, "plugin_host.c"), "-o", host, "-ldl"])
    output = run(emulator + [host, plugin])
    if "consumer: ok" not in output:
        fail(f"the plugin's program said {output!r}")
    print("a program loaded the -fPIC -shared plugin, which took the archive in, and it drew")


# A program that gives a CHAR_INFO array of <windows.h>'s to the library and
# a wide literal, the types that the header declares by other names.
WIDE_USE = """
static int use(void) {
    CHAR_INFO cells[2];
    con_read_block_wide(1, 1, 2, 1, cells);
    con_write_string_wide(L"x");
    return cells[0].Attributes;
}
int main(void) { return use(); }
"""

# Names that all of <windows.h> would take for macros.
COMMON_NAMES = """
enum status { ERROR, DELETE, IN, OUT, near, far, min, max, interface, OK };
int main(void) { return OK == 9 ? CON_VERSION_MAJOR - 1 : 1; }
"""

# The same without a CHAR_INFO: Wine's headers, which stand in for
# Microsoft's, name the cell's struct tagCHAR_INFO, where Microsoft's and
# MinGW's name it _CHAR_INFO, the tag that the header declares.
SDK_USE = """
static int use(void) {
    con_cell cells[2];
    con_write_string_wide(L"x");
    return con_read_block(1, 1, 2, 1, cells);
}
int main(void) { return use(); }
"""

C_STANDARDS = ["c89", "c99", "c11", "c17"]
CXX_STANDARDS = ["c++98", "c++11", "c++14", "c++17", "c++20"]


def header_checks(scratch, compiler):
    """console.h on Windows: alone it defines no macro beyond <stdint.h>'s
    and its own, and leaves the names that <windows.h> takes free; first or
    last beside <windows.h> it compiles without a warning in every C and C++
    standard; and with headers of the Microsoft kind it compiles first."""
    include = "-I" + os.path.join(os.path.dirname(os.path.dirname(HERE)), "console")
    strict = ["-Wall", "-Wextra", "-Werror"]
    for driver, language in ((compiler, "c"), (cxx_compiler(compiler), "c++")):
        def macros(text):
            listing = run([driver, "-x", language, "-dM", "-E", include, "-"], input=text)
            return {line.split()[1].split("(")[0] for line in listing.splitlines()}
        extra = macros('#include "console.h"\n') - macros("#include <stdint.h>\n")
        print(f"{language}: console.h defines {len(extra)} macros beyond <stdint.h>'s"
              + (f": {' '.join(sorted(extra))}" if len(extra) < 40 else ""))
        foreign = sorted(m for m in extra if not m.startswith("CON_"))
        if foreign:
            fail(f"{language}: console.h defines {foreign[:20]}")
        source = os.path.join(scratch, "names." + language.replace("+", "x"))
        with open(source, "w") as f:
            f.write('#include "console.h"\n' + COMMON_NAMES)
        run([driver, "-x", language, *strict, include, "-c", source, "-o", source + ".o"])
        for first, second in (('"console.h"', "<windows.h>"), ("<windows.h>", '"console.h"')):
            with open(source, "w") as f:
                f.write(f"#include {first}\n#include {second}\n" + WIDE_USE)
            for standard in C_STANDARDS if language == "c" else CXX_STANDARDS:
                run([driver, "-x", language, f"-std={standard}", *strict, include, "-c", source,
                     "-o", source + ".o"])
            print(f"{language}: {first} before {second} compiles in"
                  f" {', '.join(C_STANDARDS if language == 'c' else CXX_STANDARDS)}")
    wide = run([compiler, "-dumpmachine"]).startswith("x86_64")
    target = "x86_64-pc-windows-msvc" if wide else "i686-pc-windows-msvc"
    # In C++ the SDK-like <windows.h> defines inline functions that Clang
    # takes for its own builtins: for 64 bits one, which is renamed here, for
    # 32 bits many, so there the header is held to them alone.
    builtin = ["-D_InterlockedCompareExchange128=sdk_compare_exchange_128"]
    for language in ("c", "c++"):
        source = os.path.join(scratch, "sdk." + language.replace("+", "x"))
        cases = [("alone", '#include "console.h"\n' + SDK_USE, True, [])]
        if language == "c":
            cases.append(("before <windows.h>", '#include "console.h"\n#include <windows.h>\n'
                          + SDK_USE, False, []))
        if language == "c" or wide:
            # After <windows.h>, whose cell is struct tagCHAR_INFO, a CHAR_INFO
            # array passes to the wide block calls.
            cases.append(("after <windows.h>, with its CHAR_INFO",
                          '#include <windows.h>\n#include "console.h"\n' + WIDE_USE, False,
                          builtin if language == "c++" else []))
        for _, text, callee_pops, extra in cases:
            with open(source, "w") as f:
                f.write(text)
            run(msvc_compile(target, wide, callee_pops) + extra + ["-x", language,
                                                                   "-fsyntax-only", source])
        print(f"{language}: console.h compiles with headers of the Microsoft kind for {target}: "
              + ", ".join(name for name, *_ in cases))


# A program of its own names that Windows also has, before and after the
# header; and with CON_NO_WINDOWS_NAMES, a CHAR_INFO of its own too. The
# cell keeps its fields, a 16-bit character and a 16-bit attribute.
HOST_OWN_NAMES = """
typedef unsigned int WORD;
typedef signed char CHAR;
typedef unsigned long WCHAR;
typedef int BYTE;
struct _CHAR_INFO { double own; };
#include "console.h"
typedef unsigned int DWORD;
"""

HOST_CELL_USE = """
int main(void) {
    CELL cells[2];
    WORD own = 7;
    (void)own;
    con_read_block_wide(1, 1, 2, 1, cells);
    return cells[0].Attributes + cells[1].Char.UnicodeChar + cells[1].Char.AsciiChar;
}
"""

HOST_CELL_TYPES = """
#include <stdint.h>
#include <type_traits>
#include "console.h"
static_assert(sizeof(CHAR_INFO) == 4, "four bytes");
static_assert(std::is_same<decltype(CHAR_INFO().Char.UnicodeChar), uint16_t>::value, "16 bits");
static_assert(std::is_same<decltype(CHAR_INFO().Char.AsciiChar), char>::value, "char");
static_assert(std::is_same<decltype(CHAR_INFO().Attributes), uint16_t>::value, "16 bits");
"""


def header_names(compiler, language, defines):
    """The names that console.h declares at file scope, from Clang's syntax
    tree, and the macros that it defines beyond <stdint.h>'s."""
    include = "-I" + os.path.join(os.path.dirname(os.path.dirname(HERE)), "console")
    tree = json.loads(run(["clang", "-x", language, *defines, include, "-Xclang",
                           "-ast-dump=json", "-fsyntax-only", "-"], input='#include "console.h"\n'))
    names, where = set(), None

    def visit(nodes):
        nonlocal where
        for node in nodes:
            for loc in (node.get("loc", {}), node.get("loc", {}).get("expansionLoc", {}),
                        node.get("range", {}).get("begin", {})):
                where = loc.get("file", where)
            if node.get("kind") == "LinkageSpecDecl":
                visit(node.get("inner", []))
            elif where and where.endswith("console.h") and node.get("name"):
                names.add(node["name"])
    visit(tree["inner"])

    def macros(text):
        listing = run([compiler, "-x", language, *defines, "-dM", "-E", include, "-"], input=text)
        return {line.split()[1].split("(")[0] for line in listing.splitlines()}
    return names | (macros('#include "console.h"\n') - macros("#include <stdint.h>\n"))


HOST_CHAR16_USE = """
#include <string>
void char16_use() {
    con_write_string_wide(u"\\u263A");
    std::u16string text = u"abc";
    con_write_string_wide(text.c_str());
    const char16_t *input = con_read_hidden_wide(u"PIN: ");
    (void)input;
    const con_wchar units[] = {'x', 0};
    con_write_string_wide(units);
    const con_wchar *wide = con_read_hidden_wide(units);
    wide = con_read_hidden_wide(nullptr);
    (void)wide;
    con_write_string_wide(nullptr);
    con_write_string_wide(0);
}
"""


def host_header_checks(scratch, compiler):
    """console.h on a host that is not Windows takes no name at file scope
    but its own con_ and CON_ ones and CHAR_INFO, which CON_NO_WINDOWS_NAMES
    drops; a program with WORD, CHAR, WCHAR, BYTE and a struct _CHAR_INFO of
    its own builds in C and C++, with CHAR_INFO or with the struct
    con_char_info; the cell's fields keep their types."""
    include = "-I" + os.path.join(os.path.dirname(os.path.dirname(HERE)), "console")
    strict = ["-Wall", "-Wextra", "-Werror"]
    for language, driver in (("c", compiler), ("c++", cxx_compiler(compiler))):
        for defines, allowed in (([], {"CHAR_INFO"}), (["-DCON_NO_WINDOWS_NAMES"], set())):
            names = header_names(driver, language, defines)
            foreign = sorted(name for name in names if not re.match(r"(con|CON)_", name)
                             and name not in allowed)
            print(f"{language}{' ' + defines[0] if defines else ''}: console.h takes"
                  f" {len(names)} names, {', '.join(sorted(names - {n for n in names if n.startswith(('con_', 'CON_'))})) or 'all con_ or CON_'}")
            if foreign:
                fail(f"{language}: console.h takes {foreign}")
        source = os.path.join(scratch, "own." + language.replace("+", "x"))
        for defines, cell in (([], "CHAR_INFO"), (["-DCON_NO_WINDOWS_NAMES"], "struct con_char_info")):
            text = HOST_OWN_NAMES + (f"typedef long CHAR_INFO;\n" if defines else "") + \
                f"#define CELL {cell}\n" + HOST_CELL_USE
            with open(source, "w") as f:
                f.write(text)
            run([driver, "-x", language, *strict, *defines, include, "-c", source, "-o",
                 source + ".o"])
        print(f"{language}: a program with its own WORD, CHAR, WCHAR, BYTE and _CHAR_INFO builds,"
              " with CHAR_INFO and, under CON_NO_WINDOWS_NAMES, with a CHAR_INFO of its own")
    # The header in every standard; from C++11 on, u"..." text and its
    # hidden read's char16_t input without a cast, and a null text or
    # uint16_t units still taking the functions themselves.
    for language, driver, standards in (("c", compiler, C_STANDARDS),
                                        ("c++", cxx_compiler(compiler), CXX_STANDARDS)):
        source = os.path.join(scratch, "standard." + language.replace("+", "x"))
        for standard in standards:
            with open(source, "w") as f:
                f.write('#include "console.h"\n'
                        + (HOST_CHAR16_USE if standard.startswith("c++") and standard != "c++98"
                           else "int unused_;\n"))
            run([driver, "-x", language, f"-std={standard}", "-pedantic", *strict, include,
                 "-fsyntax-only", source])
        print(f"{language}: console.h compiles in {', '.join(standards)}"
              + (", with u\"...\" text from c++11 on" if language == "c++" else ""))
    source = os.path.join(scratch, "cell.cpp")
    with open(source, "w") as f:
        f.write(HOST_CELL_TYPES)
    run([cxx_compiler(compiler), "-std=c++11", *strict, include, "-fsyntax-only", source])
    print("CHAR_INFO: four bytes, UnicodeChar uint16_t, AsciiChar char, Attributes uint16_t")


def with_static_links(prefix, scratch, compiler, emulator):
    """pkg-config --static's flags with -static and with -static-pie link
    without a warning, even with --fatal-warnings (glibc warns at a static
    link that takes dlopen), and the programs run."""
    env = dict(os.environ, PKG_CONFIG_LIBDIR=os.path.join(prefix, "lib", "pkgconfig"))
    env.pop("PKG_CONFIG_PATH", None)
    flags = shlex.split(run(["pkg-config", "--static", "--cflags", "--libs", "console"], env=env))
    for kind in ("-static", "-static-pie"):
        program = os.path.join(scratch, "consumer" + kind.replace("-", "_"))
        result = subprocess.run([compiler, os.path.join(HERE, "consumer.c"), "-o", program,
                                 *flags, kind, "-Wl,--fatal-warnings"],
                                capture_output=True, text=True)
        if result.returncode != 0 or result.stderr.strip():
            fail(f"the link with {' '.join(flags)} {kind} -Wl,--fatal-warnings said:\n"
                 f"{result.stdout}{result.stderr}")
        if needed(program):
            fail(f"the {kind} program needs {needed(program)}")
        run_consumer(program, emulator)
        print(f"linked {kind} -Wl,--fatal-warnings with {' '.join(flags)}, without a warning")


def tree_files(folder):
    """Every file and link under folder, by its path from there."""
    return sorted(os.path.relpath(os.path.join(where, name), folder)
                  for where, _, names in os.walk(folder) for name in names)


# What a parent's install holds of the library's: its header, its libraries,
# its CMake package and its pkg-config file, and nothing else.
LIBRARY_FILES = re.compile(r"include/console/console\.h$|lib[^/]*/(libconsole\.(a|so(\.\d+)*)"
                           r"|cmake/console/console-[\w-]+\.cmake|pkgconfig/console\.pc)$")


def parent_project(scratch, compiler, emulator, takes):
    """A parent with targets named uptime, tour, manual_pages, uptime_report
    and debian_changelog takes the tree by add_subdirectory or FetchContent:
    it configures, builds and installs; the library's build makes no
    program, example or manual page; the install holds the parent's two
    programs and the library's files alone; the parent's programs run, one
    on the archive and one on the shared library; no test of the library's
    joins the parent's. With CONSOLE_PROGRAMS=ON the same parent builds
    the library's program, example and manual pages beside its own
    targets of the same names."""
    tree = os.path.dirname(os.path.dirname(HERE))
    prefix = os.path.join(scratch, "prefix")
    for programs in ("ON", "OFF"):
        build = os.path.join(scratch, "parent-" + programs)
        run(["cmake", "-S", os.path.join(HERE, "parent"), "-B", build,
             f"-DCMAKE_C_COMPILER={compiler}", f"-DCONSOLE_SOURCE_DIR={tree}",
             f"-DPARENT_TAKES={takes}", "-DFETCHCONTENT_FULLY_DISCONNECTED=ON",
             "-DBUILD_TESTING=ON"]
            + (["-DCONSOLE_PROGRAMS=ON", "-DCMAKE_INSTALL_DOCDIR=share/doc/own-docs"]
               if programs == "ON" else []))
        run(["cmake", "--build", build, "--parallel", "4"])
        library_build = os.path.join(build, "console-build" if takes == "subdirectory"
                                     else os.path.join("_deps", "console-build"))
        made = tree_files(library_build)
        # Every target of the tree's carries its name, and no folder of it
        # (the tests') comes in.
        with open(os.path.join(build, "library-targets.txt")) as f:
            targets = [name for name in f.read().split(";") if name]
        print(f"the library's targets: {', '.join(targets)}")
        unprefixed = [name for name in targets if not re.fullmatch(r"console(_\w+)?", name)]
        if unprefixed or ("console_uptime" in targets) != (programs == "ON"):
            fail(f"the library's tree defined {targets} in the parent")
        if programs == "ON":
            missing = {"console-uptime", "tour", "man/console-uptime.1.gz"} - set(made)
            if missing:
                fail(f"with CONSOLE_PROGRAMS=ON the library's build made no {sorted(missing)}")
            # It installs them, and the documents where CMAKE_INSTALL_DOCDIR says.
            on_prefix = os.path.join(scratch, "prefix-ON")
            run(["cmake", "--install", build, "--prefix", on_prefix])
            installed = set(tree_files(on_prefix))
            wanted = {"bin/console-uptime", "share/man/man1/console-uptime.1.gz",
                      "share/doc/own-docs/LICENSE", "share/doc/own-docs/README.md"}
            if not wanted <= installed or any("doc/console" in path for path in installed):
                fail(f"with CONSOLE_PROGRAMS=ON the parent installed {sorted(installed)}")
            print(f"by {takes}, with CONSOLE_PROGRAMS=ON: the library's console-uptime, tour and"
                  " manual pages built beside the parent's uptime, tour and manual_pages, and"
                  " installed, the documents in CMAKE_INSTALL_DOCDIR")
    unwanted = [path for path in made if re.search(r"(^|/)(console-uptime|tour|[\w-]+\.[13]\.gz)$",
                                                   path)]
    if unwanted:
        fail(f"the library's build made {unwanted}")
    if "libconsole.a" not in made:
        fail(f"the library's build made no libconsole.a: {made}")
    if os.path.exists(os.path.join(build, "CPackConfig.cmake")):
        fail("the parent's build has the library's CPack settings")
    tests = run(["ctest", "-N", "--test-dir", build])
    if not re.search(r"Total Tests: 0\b", tests):
        fail(f"the parent has the library's tests:\n{tests}")
    run(["cmake", "--install", build, "--prefix", prefix])
    installed = tree_files(prefix)
    print(f"the parent installed: {', '.join(installed)}")
    parents = {"bin/uptime", "bin/tour"}
    foreign = [path for path in installed if path not in parents and not LIBRARY_FILES.search(path)]
    if foreign:
        fail(f"the parent's install holds {foreign}")
    for wanted in ("include/console/console.h", "libconsole.a", "pkgconfig/console.pc",
                   "cmake/console/console-config.cmake"):
        if not any(path.endswith(wanted) for path in installed):
            fail(f"the parent's install has no {wanted}")
    if not parents <= set(installed):
        fail(f"the parent's install lacks its own {sorted(parents - set(installed))}")
    for name in ("uptime", "tour"):
        run_consumer(os.path.join(build, name), emulator)
    print(f"by {takes}: the parent's uptime and tour ran, the one on the archive, the other on"
          " the shared library")


# The folders of an install: include's and lib's, each relative to the
# prefix or absolute.
LAYOUTS = [("include", "lib"), ("abs-include", "lib"), ("include", "abs-lib"),
           ("abs-include", "abs-lib"), ("usr/include/own", "lib64/own")]


def pkg_config_layouts(scratch, compiler, emulator):
    """One build of the library alone, installed with each of LAYOUTS:
    console.pc's flags compile and link a program that runs against the
    installed shared library; with both folders relative, also after the
    prefix moves."""
    tree = os.path.dirname(os.path.dirname(HERE))
    build = os.path.join(scratch, "build")
    configure = ["cmake", "-S", tree, "-B", build, f"-DCMAKE_C_COMPILER={compiler}",
                 "-DBUILD_TESTING=OFF", "-DCONSOLE_PROGRAMS=OFF", "-DCMAKE_BUILD_TYPE=Release"]
    for number, (include, library) in enumerate(LAYOUTS):
        prefix = os.path.join(scratch, f"prefix-{number}")
        folders = {}
        for variable, folder in (("INCLUDEDIR", include), ("LIBDIR", library)):
            folders[variable] = (os.path.join(scratch, f"{number}-{folder}")
                                 if folder.startswith("abs-") else folder)
        run(configure + [f"-DCMAKE_INSTALL_{name}={folder}" for name, folder in folders.items()])
        run(["cmake", "--build", build, "--parallel", "4"])
        run(["cmake", "--install", build, "--prefix", prefix])
        library_dir = os.path.join(prefix, folders["LIBDIR"])
        places = [prefix]
        if not any(os.path.isabs(folder) for folder in folders.values()):
            moved = os.path.join(scratch, f"moved-{number}")
            shutil.copytree(prefix, moved, symlinks=True)
            shutil.rmtree(prefix)
            places = [moved]
        for place in places:
            library_dir = os.path.join(place, folders["LIBDIR"])
            env = dict(os.environ, PKG_CONFIG_LIBDIR=os.path.join(library_dir, "pkgconfig"))
            env.pop("PKG_CONFIG_PATH", None)
            flags = shlex.split(run(["pkg-config", "--cflags", "--libs", "console"], env=env))
            program = os.path.join(scratch, f"consumer-{number}")
            run([compiler, os.path.join(HERE, "consumer.c"), "-o", program, *flags])
            os.environ["LD_LIBRARY_PATH"] = library_dir
            expect_shared(program, True)
            run_consumer(program, emulator)
            print(f"include {folders['INCLUDEDIR']}, lib {folders['LIBDIR']}"
                  + (", the prefix moved" if place != prefix else "")
                  + f": {' '.join(flags)}")


def unity_build(scratch, compiler):
    """The tree's targets built with each target's sources in one unit,
    warnings as errors: no two sources' file-local names clash."""
    tree = os.path.dirname(os.path.dirname(HERE))
    build = os.path.join(scratch, "unity")
    run(["cmake", "-S", tree, "-B", build, f"-DCMAKE_C_COMPILER={compiler}",
         f"-DCMAKE_CXX_COMPILER={cxx_compiler(compiler)}", "-DBUILD_TESTING=OFF",
         "-DCMAKE_UNITY_BUILD=ON", "-DCMAKE_UNITY_BUILD_BATCH_SIZE=0",
         "-DCONSOLE_WARNINGS_AS_ERRORS=ON"])
    run(["cmake", "--build", build, "--parallel", "4"])
    units = glob.glob(os.path.join(build, "CMakeFiles", "*.dir", "Unity", "unity_*.cxx"))
    if not units:
        fail("the build made no unity sources")
    print(f"{len(units)} unity sources built: {', '.join(sorted(os.path.relpath(u, build) for u in units))}")


def copy_tree(tree, copy):
    """The tree's sources, without its builds, packages and history."""
    shutil.copytree(tree, copy, ignore=lambda folder, names: [
        name for name in names if folder == tree and name in ("build", "dist", ".git")])


def reproducible_packages(scratch):
    """The three packages built from two copies of the tree, whose paths and
    build folders' paths differ in length, are the same bytes."""
    tree = os.path.dirname(os.path.dirname(HERE))
    built = []
    for name in ("a", "a-much-longer-folder-of-the-second-copy"):
        copy = os.path.join(scratch, name, "console")
        copy_tree(tree, copy)
        built.append({os.path.basename(path): path
                      for path in make_packages(copy, os.path.join(scratch, name), None)})
    if sorted(built[0]) != sorted(built[1]) or len(built[0]) != 3:
        fail(f"the two builds made {sorted(built[0])} and {sorted(built[1])}")
    for name in sorted(built[0]):
        with open(built[0][name], "rb") as f, open(built[1][name], "rb") as g:
            if f.read() != g.read():
                differ = run(["diffoscope", "--text", "-", built[0][name], built[1][name]]) \
                    if shutil.which("diffoscope") else ""
                fail(f"{name} differs between the two builds\n{differ}")
        print(f"{name}: the same bytes from {os.path.dirname(built[0][name])} and"
              f" {os.path.dirname(built[1][name])}")


def debian_flags(scratch):
    """The packages' build compiles with the optimisation and debugging
    flags of dpkg-buildflags alone, in its order, and none of a build type:
    with DEB_BUILD_OPTIONS=noopt at -O0. A build type with flags of its own
    is refused."""
    tree = os.path.dirname(os.path.dirname(HERE))
    kinds = re.compile(r"-O\w*|-g\w*|-DNDEBUG")
    for options, last in (("", "-O2"), ("noopt", "-O0")):
        env = dict(os.environ, DEB_BUILD_OPTIONS=options)
        build = os.path.join(scratch, "flags-" + (options or "default"))
        run(["cmake", "-S", tree, "-B", build, "-DBUILD_TESTING=OFF", "-DCONSOLE_DEBIAN_PACKAGE=ON",
             "-DCMAKE_INSTALL_PREFIX=/usr", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"], env=env)
        with open(os.path.join(build, "compile_commands.json")) as f:
            commands = json.load(f)
        for language, variable in (("c", "CFLAGS"), ("cpp", "CXXFLAGS")):
            wanted = [flag for flag in shlex.split(run(
                ["env", "DEB_BUILD_MAINT_OPTIONS=hardening=+all", "dpkg-buildflags", "--get",
                 variable], env=env)) if kinds.fullmatch(flag)]
            if not wanted or wanted[-1] != last:
                fail(f"dpkg-buildflags with DEB_BUILD_OPTIONS={options!r} gives {wanted}")
            sources = [c for c in commands if c["file"].endswith("." + language)]
            if not sources:
                fail(f"no .{language} source in {build}")
            for command in sources:
                given = [flag for flag in shlex.split(command["command"]) if kinds.fullmatch(flag)]
                if given != wanted:
                    fail(f"{os.path.relpath(command['file'], tree)} compiles with {given},"
                         f" not dpkg-buildflags' {wanted}")
            print(f"DEB_BUILD_OPTIONS={options!r}: {len(sources)} .{language} sources compile"
                  f" with {' '.join(wanted)} alone")
    refused = subprocess.run(["cmake", "-S", tree, "-B", os.path.join(scratch, "release"),
                              "-DBUILD_TESTING=OFF", "-DCONSOLE_DEBIAN_PACKAGE=ON",
                              "-DCMAKE_BUILD_TYPE=Release"], capture_output=True, text=True)
    if refused.returncode == 0:
        fail("the packages' build configured with CMAKE_BUILD_TYPE=Release, which adds -O3")
    print("the packages' build refuses CMAKE_BUILD_TYPE=Release")


def main():
    if len(sys.argv) < 5 or sys.argv[1] not in (
            "installed", "zip", "subdirectory", "msvc", "deb", "architectures", "header",
            "parent_subdirectory", "parent_fetchcontent", "layouts", "unity", "reproducible",
            "debian_flags"):
        sys.exit(__doc__)
    source, build, compiler, toolchain = sys.argv[1:5]
    emulator = sys.argv[5:]
    with tempfile.TemporaryDirectory() as scratch:
        prefix = os.path.join(scratch, "prefix")
        if source == "installed":
            install(build, prefix)
            if not windows(compiler):
                # pkg-config's and plain -lconsole take the shared library.
                os.environ["LD_LIBRARY_PATH"] = os.path.join(prefix, "lib")
            with_cmake(scratch, toolchain, emulator, f"-DCMAKE_PREFIX_PATH={prefix}")
            with_pkg_config(prefix, scratch, compiler, emulator)
            with_plain_flags(prefix, scratch, compiler, emulator)
            if windows(compiler):
                with_plain_project(prefix, scratch, compiler, emulator)
                with_dll(prefix, scratch, compiler, emulator)
                with_cmake(scratch, toolchain, emulator, f"-DCMAKE_PREFIX_PATH={prefix}",
                           "console::dll", os.path.join(prefix, "bin", "console.dll"))
                with_readme_lines(prefix, scratch, compiler, emulator)
                version_resource(os.path.join(prefix, "bin", "console.dll"))
                if run([compiler, "-dumpmachine"]).startswith("i686"):
                    with_callee_pops(prefix, scratch, compiler, emulator)
            else:
                expect_shared(os.path.join(scratch, "consumer_pkg_config"), True)
                with_own_names(prefix, scratch, compiler, emulator)
                with_static_links(prefix, scratch, compiler, emulator)
        elif source == "deb":
            debian_package(scratch, compiler, emulator)
        elif source.startswith("parent_"):
            parent_project(scratch, compiler, emulator, source[len("parent_"):])
        elif source == "layouts":
            pkg_config_layouts(scratch, compiler, emulator)
        elif source == "unity":
            unity_build(scratch, compiler)
        elif source == "reproducible":
            reproducible_packages(scratch)
        elif source == "debian_flags":
            debian_flags(scratch)
        elif source == "architectures":
            debian_architectures(scratch, emulator)
        elif source == "header" and windows(compiler):
            header_checks(scratch, compiler)
        elif source == "header":
            host_header_checks(scratch, compiler)
        elif source == "msvc":
            with_msvc_tools(build, scratch, compiler, emulator)
        elif source == "zip":
            unpack(build, prefix)
            with_cmake(scratch, toolchain, emulator, f"-DCMAKE_PREFIX_PATH={prefix}")
            example_as_the_readme_says(prefix, compiler)
        else:
            library = os.path.dirname(os.path.dirname(HERE))
            with_cmake(scratch, toolchain, emulator, f"-DCONSOLE_SOURCE_DIR={library}")
    print("ok")


if __name__ == "__main__":
    main()
