#!/usr/bin/env python3
"""Lays out the setup folder of the package and zips it.

    make_package.py OUT_DIR ZIP_FILE [--strip TOOL --objcopy TOOL --symbols ZIP]
                    --runtime SRC=NAME ... -- FILE ...

Every FILE is copied into OUT_DIR under its own name. Every runtime DLL SRC
(the compiler's runtime that the library and the modules load) is copied
under NAME, a name of the package's own, so that installing it into the
system folder can never replace or delete another program's copy of that
runtime. NAME has the length of the original name, and the copied programs
and DLLs (the runtime DLLs among them) refer to the runtime by the new
names: each NUL-terminated occurrence of an original name (import
descriptors, export names, and the unwinder's own lookup of its DLL by
name) is overwritten in place. Sizes and layouts of the files do not change.

With --strip, every program and DLL of the folder loses its symbol table
and debugging information (users download the package); before that, its
debugging information is copied into NAME.debug (objcopy --only-keep-debug),
the stripped file gets a debug link to it, and the --symbols ZIP archive,
written beside the package's, holds the .debug files, so a crash address in
a user's report can still be read.

Then ZIP_FILE is written with the folder in it, for users to download,
unpack and run ombsetup.exe from.
"""

import os
import re
import shutil
import subprocess
import sys
import zipfile

PE_SUFFIXES = (".dll", ".exe", ".8be", ".8bf", ".8bi")


def rename_references(data, renames):
    """Overwrites each NUL-terminated original name that does not continue
    a longer name."""
    for old, new in renames.items():
        pattern = re.compile(rb"(?<![A-Za-z0-9_.+\-])" + re.escape(old) + rb"\x00", re.IGNORECASE)
        data = pattern.sub(new + b"\x00", data)
    return data


def main(argv):
    if "--" not in argv:
        sys.stderr.write(__doc__)
        return 2
    split = argv.index("--")
    head, files = argv[1:split], argv[split + 1:]
    out_dir, zip_path = head[0], head[1]
    runtimes = []
    tools = {"--strip": None, "--objcopy": None, "--symbols": None}
    rest = head[2:]
    while rest:
        if rest[0] in tools and len(rest) >= 2:
            tools[rest[0]] = rest[1]
            rest = rest[2:]
            continue
        if rest[0] != "--runtime" or len(rest) < 2 or "=" not in rest[1]:
            sys.stderr.write(__doc__)
            return 2
        source, name = rest[1].rsplit("=", 1)
        runtimes.append((source, name))
        rest = rest[2:]

    renames = {}
    for source, name in runtimes:
        old = os.path.basename(source).encode("ascii")
        new = name.encode("ascii")
        if len(old) != len(new):
            raise SystemExit("make_package: %s and %s differ in length" % (old, new))
        renames[old] = new

    if os.path.isdir(out_dir):
        shutil.rmtree(out_dir)
    os.makedirs(out_dir)
    copies = [(f, os.path.basename(f)) for f in files] + runtimes
    for source, name in copies:
        target = os.path.join(out_dir, name)
        with open(source, "rb") as f:
            data = f.read()
        if name.lower().endswith(PE_SUFFIXES):
            data = rename_references(data, renames)
        with open(target, "wb") as f:
            f.write(data)

    strip, objcopy, symbols_zip = tools["--strip"], tools["--objcopy"], tools["--symbols"]
    if strip:
        if not objcopy or not symbols_zip:
            raise SystemExit("make_package: --strip needs --objcopy and --symbols")
        symbols_dir = symbols_zip + ".d"
        if os.path.isdir(symbols_dir):
            shutil.rmtree(symbols_dir)
        os.makedirs(symbols_dir)
        for name in sorted(os.listdir(out_dir)):
            if name.lower().endswith(PE_SUFFIXES):
                keep_symbols(os.path.join(out_dir, name), symbols_dir, strip, objcopy)
        write_zip(symbols_zip, symbols_dir, os.path.basename(os.path.normpath(out_dir)) + "-symbols")
        shutil.rmtree(symbols_dir)

    write_zip(zip_path, out_dir, os.path.basename(os.path.normpath(out_dir)))
    return 0


def keep_symbols(target, symbols_dir, strip, objcopy):
    """Moves target's debugging information into symbols_dir/NAME.debug and
    strips target, which keeps a debug link (name and checksum) to it."""
    name = os.path.basename(target)
    debug = os.path.join(symbols_dir, name + ".debug")
    subprocess.run([objcopy, "--only-keep-debug", target, debug], check=True)
    subprocess.run([strip, "--strip-all", target], check=True)
    # The link names the file only; the tool looks for it beside target.
    subprocess.run([objcopy, "--add-gnu-debuglink=" + name + ".debug", os.path.abspath(target)],
                   cwd=symbols_dir, check=True)


def write_zip(zip_path, folder_path, folder):
    """Writes every file of folder_path into zip_path under folder/, with a
    fixed date so that the same files give the same archive."""
    temporary = zip_path + ".part"
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in sorted(os.listdir(folder_path)):
            info = zipfile.ZipInfo(folder + "/" + name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(folder_path, name), "rb") as f:
                archive.writestr(info, f.read())
    os.replace(temporary, zip_path)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
