#!/usr/bin/env python3
"""Lays out the setup folder of the package and zips it.

    make_package.py OUT_DIR ZIP_FILE [--strip TOOL] --runtime SRC=NAME ... -- FILE ...

Every FILE is copied into OUT_DIR under its own name. Every runtime DLL SRC
(the compiler's runtime that the library and the modules load) is copied
under NAME, a name of the package's own, so that installing it into the
system folder can never replace or delete another program's copy of that
runtime. NAME has the length of the original name, and the copied programs
and DLLs (the runtime DLLs among them) refer to the runtime by the new
names: each NUL-terminated occurrence of an original name (import
descriptors, export names, and the unwinder's own lookup of its DLL by
name) is overwritten in place. Sizes and layouts of the files do not change.

With --strip, the runtime copies lose their debugging information (TOOL
--strip-debug): users download the package.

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
    strip = None
    rest = head[2:]
    while rest:
        if rest[0] == "--strip" and len(rest) >= 2:
            strip = rest[1]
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
        if strip and (source, name) in runtimes:
            subprocess.run([strip, "--strip-debug", target], check=True)

    folder = os.path.basename(os.path.normpath(out_dir))
    temporary = zip_path + ".part"
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in sorted(os.listdir(out_dir)):
            info = zipfile.ZipInfo(folder + "/" + name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(out_dir, name), "rb") as f:
                archive.writestr(info, f.read())
    os.replace(temporary, zip_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
