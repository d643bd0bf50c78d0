#!/usr/bin/env python3
"""Every program and DLL of the package as a packager reads it.

    shipped_files_test.py PACKAGE_DIR SYMBOLS_ZIP XP_IMPORTS BUILD_NUMBER RUNTIME_NAME... [-- OTHER_BINARY...]

For every program and DLL of PACKAGE_DIR:
- a version resource: product "Ombrel JPEG plug-in", version 2.1.0.BUILD_NUMBER
  in the fixed part and the strings, company, file description and the
  file's own name as original file name (not for the RUNTIME_NAMEs, the
  compiler's runtime under the package's names, which carries none);
- no COFF symbol table and no debugging sections, but a debug link to its
  NAME.debug in SYMBOLS_ZIP, which holds the debugging sections;
- every import either from a file of the package, whose exports have it,
  or from a Windows DLL of XP_IMPORTS with Windows XP SP3 or older as its
  oldest Windows.
OTHER_BINARY (programs we build outside the package) get the version
resource check only.
"""

import os
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_file import PeFile, PeError  # noqa: E402

PE_SUFFIXES = (".dll", ".exe", ".8be", ".8bf", ".8bi")
WINDOWS_ORDER = ["XP", "XPSP1", "XPSP2", "XPSP3", "Vista", "7", "8", "10"]
NEWEST_ALLOWED = "XPSP3"
PRODUCT = "Ombrel JPEG plug-in"
COMPANY = "Ombrel Technologies"


def read_windows_list(path):
    """{DLL name in upper case: {function: oldest Windows}}."""
    table, dll = {}, None
    for number, line in enumerate(open(path, encoding="ascii"), 1):
        line = line.split("#")[0].strip()
        if not line:
            continue
        if line.startswith("["):
            dll = line.strip("[]").upper()
            table[dll] = {}
            continue
        function, version = line.split()
        if dll is None or version not in WINDOWS_ORDER:
            raise SystemExit("%s:%d: bad entry %r" % (path, number, line))
        table[dll][function] = version
    return table


def check_version_resource(pe, name, build_number, failures):
    expected = "2.1.0.%s" % build_number
    try:
        info = pe.version_info()
    except PeError as error:
        failures.append(str(error))
        return
    if info is None:
        failures.append("%s has no version resource" % name)
        return
    file_version, product_version, strings = info
    numbers = "%d.%d.%d.%d" % file_version
    if numbers != expected or "%d.%d.%d.%d" % product_version != expected:
        failures.append("%s: fixed version %s / %s, expected %s" %
                        (name, numbers, "%d.%d.%d.%d" % product_version, expected))
    wanted = {"ProductName": PRODUCT, "CompanyName": COMPANY, "FileVersion": expected,
              "ProductVersion": expected, "OriginalFilename": name}
    for key, value in wanted.items():
        if strings.get(key) != value:
            failures.append("%s: %s is %r, expected %r" % (name, key, strings.get(key), value))
    if not strings.get("FileDescription"):
        failures.append("%s has no file description" % name)


def check_stripped(pe, name, symbols, failures):
    # A pointer with no symbols is the string table of long section names
    # (".gnu_debuglink").
    if pe.symbol_count:
        failures.append("%s keeps a symbol table (%d symbols)" % (name, pe.symbol_count))
    debug_sections = [s[0] for s in pe.sections if s[0].startswith(".debug")]
    if debug_sections:
        failures.append("%s keeps debugging sections %s" % (name, debug_sections))
    link = [s for s in pe.sections if s[0] == ".gnu_debuglink"]
    if not link:
        failures.append("%s has no debug link" % name)
    else:
        _, _, _, raw_offset, raw_size = link[0]
        target = pe.data[raw_offset:raw_offset + raw_size].split(b"\0")[0].decode("latin-1")
        if target != name + ".debug":
            failures.append("%s links to %r" % (name, target))
    if name + ".debug" not in symbols:
        failures.append("the symbols archive has no %s.debug" % name)


def check_imports(pe, name, package_exports, windows, failures):
    for dll, functions in sorted(pe.imports().items()):
        key = dll.upper()
        if key in package_exports:
            missing = [f for f in functions if f not in package_exports[key]]
            if missing:
                failures.append("%s imports from %s what it does not export: %s" % (name, dll, missing[:5]))
            continue
        if key not in windows:
            failures.append("%s imports %s, a DLL neither of the package nor of Windows XP" % (name, dll))
            continue
        for function in functions:
            version = windows[key].get(function)
            if version is None:
                failures.append("%s imports %s!%s, not in the list of XP functions" % (name, dll, function))
            elif WINDOWS_ORDER.index(version) > WINDOWS_ORDER.index(NEWEST_ALLOWED):
                failures.append("%s imports %s!%s, which needs Windows %s" % (name, dll, function, version))


def main(argv):
    args = argv[1:]
    others = []
    if "--" in args:
        others = args[args.index("--") + 1:]
        args = args[:args.index("--")]
    package, symbols_zip, windows_list, build_number = args[:4]
    runtime_names = {n.lower() for n in args[4:]}
    windows = read_windows_list(windows_list)
    failures = []

    names = sorted(n for n in os.listdir(package) if n.lower().endswith(PE_SUFFIXES))
    files = {n: PeFile(os.path.join(package, n)) for n in names}
    package_exports = {n.upper(): pe.exports() for n, pe in files.items()}
    with zipfile.ZipFile(symbols_zip) as archive:
        symbols = {os.path.basename(n): n for n in archive.namelist()}
        with tempfile.TemporaryDirectory(prefix="omb-symbols-") as work:
            for name in names:
                if name + ".debug" not in symbols:
                    continue
                path = archive.extract(symbols[name + ".debug"], work)
                sections = [s[0] for s in PeFile(path).sections]
                if name.lower() not in runtime_names and ".debug_info" not in sections:
                    failures.append("%s.debug holds no debugging information: %s" % (name, sections))

    for name, pe in files.items():
        if name.lower() not in runtime_names:
            check_version_resource(pe, name, build_number, failures)
        check_stripped(pe, name, symbols, failures)
        check_imports(pe, name, package_exports, windows, failures)
    for path in others:
        check_version_resource(PeFile(path), os.path.basename(path), build_number, failures)

    for message in failures:
        print("FAILED:", message)
    print("shipped files: %d checked (%s), %d more for version resources, %d failures" %
          (len(names), ", ".join(names), len(others), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
