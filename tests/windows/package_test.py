#!/usr/bin/env python3
"""The setup folder and its zip archive.

    package_test.py PACKAGE_DIR ZIP SETUP_RC INF OBJDUMP BOUNDARY_CHECK_EXE TESTHOST_EXE PHOTO

- Every file of the setup's file table (setup.rc) is in the folder, with the
  setup program, ReadMe.txt and License.txt (Windows line ends); the zip
  holds exactly the folder.
- The uninstaller's setup information file deletes exactly the files the
  setup installs (the table without the setup information file itself,
  which it deletes from the "inf" folder).
- No program or DLL of the package refers to the compiler's runtime by its
  original names: imports and every other occurrence use the package's
  names.
- Under Wine (WINEPREFIX from the environment), the library boundary check
  linked against the package's copies catches the library's exceptions, in
  a folder that also holds files with the runtime's original names that are
  no DLLs at all: only the package's runtime is loaded.
- Under Wine, the package's export module, with the package's library and
  runtime beside it, exports PHOTO through the test host (whose own runtime
  is the build's): the module as users get it loads and writes a JPEG file.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

TEXT_FILES = ["License.txt", "ReadMe.txt"]
RUNTIME_NAMES = [b"libgcc_s_dw2-1.dll", b"libstdc++-6.dll", b"libwinpthread-1.dll"]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def file_table(setup_rc):
    text = open(setup_rc, encoding="ascii").read()
    return re.findall(r'IDS_FILE_\w+\s+"([^"]+)"', text)


def inf_deleted_files(inf):
    sections, current = {}, None
    for line in open(inf, encoding="ascii"):
        line = line.split(";")[0].strip()
        if line.startswith("["):
            current = line.strip("[]")
            sections[current] = []
        elif line and current:
            sections[current].append(line)
    deleted = []
    for entry in sections["Uninstall"]:
        key, _, value = entry.partition("=")
        if key.strip().lower() == "delfiles":
            for section in value.split(","):
                deleted += sections[section.strip()]
    return deleted


def imports(objdump, path):
    out = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True).stdout
    return re.findall(r"DLL Name: (\S+)", out)


def check_module_export(package, present, testhost, photo):
    work = tempfile.mkdtemp(prefix="omb-package-module-")
    try:
        for name in present:
            shutil.copy(os.path.join(package, name), work)
        bin_dir = os.path.dirname(testhost)
        shutil.copy(testhost, work)
        for original in RUNTIME_NAMES:
            shutil.copy(os.path.join(bin_dir, original.decode()), work)
        env = dict(os.environ, WINEDEBUG="-all")
        env.pop("WINEPATH", None)
        winepath = lambda p: subprocess.run(["winepath", "-w", p], env=env, capture_output=True,
                                            text=True, check=True).stdout.strip()
        out = os.path.join(work, "out")
        os.makedirs(out)
        recording = os.path.join(work, "recording.txt")
        with open(recording, "w") as f:
            f.write("'Fpin' TEXT \"%s\\\\\"\n" % winepath(out).replace("\\", "\\\\"))
            f.write("'Lmnc' long 20\n'Chrm' long 30\n'Prgr' bool 0\n'Shrp' long 10\n'Tmb ' bool 0\n")
        run = subprocess.run(["wine", os.path.join(work, os.path.basename(testhost)), "OmbJPEGe.8be",
                              "--image", winepath(photo), "--play", "2", "--replay", winepath(recording), "--answer"],
                             cwd=work, env=env, capture_output=True, text=True, timeout=120)
        written = os.listdir(out)
        jpeg = os.path.join(out, written[0]) if len(written) == 1 else None
        check(run.returncode == 0 and jpeg and open(jpeg, "rb").read(2) == b"\xff\xd8",
              "the package's export module wrote %s (%d):\n%s%s" %
              (written, run.returncode, run.stdout[-2000:], run.stderr[-2000:]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main(argv):
    package, zip_path, setup_rc, inf, objdump, boundary_exe, testhost, photo = argv[1:9]
    names = file_table(setup_rc)
    present = sorted(os.listdir(package))
    check(len(names) == 9, "the file table has %d files" % len(names))
    expected = names + ["ombsetup.exe"] + TEXT_FILES
    for name in expected:
        check(name in present, "%s is missing from the setup folder" % name)
    check(sorted(expected) == present, "the setup folder holds other files: %s" % present)
    for name in TEXT_FILES:
        if name in present:
            text = open(os.path.join(package, name), "rb").read()
            check(text.count(b"\n") == text.count(b"\r\n") and len(text) > 400,
                  "%s is no text with Windows line ends" % name)

    with zipfile.ZipFile(zip_path) as archive:
        listed = sorted(archive.namelist())
        check(listed == sorted("OmbrelJPEG/" + n for n in present), "the zip holds %s" % listed)
        for name in present:
            same = archive.read("OmbrelJPEG/" + name) == open(os.path.join(package, name), "rb").read()
            check(same, "%s in the zip differs from the folder's" % name)

    deleted = sorted(n.lower() for n in inf_deleted_files(inf))
    check(deleted == sorted(n.lower() for n in names),
          "the uninstaller deletes %s, the setup installs %s" % (deleted, names))

    for name in present:
        if not name.lower().endswith((".dll", ".exe", ".8be", ".8bf", ".8bi")):
            continue
        data = open(os.path.join(package, name), "rb").read()
        for original in RUNTIME_NAMES:
            check(original not in data.lower(), "%s still names %s" % (name, original.decode()))
        for dll in imports(objdump, os.path.join(package, name)):
            check(not dll.lower().startswith(("libgcc", "libstdc", "libwinpthread")),
                  "%s imports %s" % (name, dll))
    for module in ["ombjplug.dll", "OmbJPEGe.8be", "OmbJPEGf.8bf", "OmbJPEGi.8bi"]:
        found = [d.lower() for d in imports(objdump, os.path.join(package, module))]
        check("ombgcc_s_dw2-1.dll" in found, "%s does not import the package's unwinder: %s" % (module, found))

    # Exceptions across the library boundary with the package's runtime.
    sys.path.insert(0, os.path.join(os.path.dirname(setup_rc)))
    import make_package
    work = tempfile.mkdtemp(prefix="omb-package-")
    try:
        for name in present:
            if name.lower().endswith(".dll"):
                shutil.copy(os.path.join(package, name), work)
        for original in RUNTIME_NAMES:
            with open(os.path.join(work, original.decode()), "wb") as f:
                f.write(b"not a DLL: another program's file of this name\n")
        renames = {o: b"omb" + o[3:] for o in RUNTIME_NAMES}
        data = make_package.rename_references(open(boundary_exe, "rb").read(), renames)
        test_exe = os.path.join(work, "boundary.exe")
        with open(test_exe, "wb") as f:
            f.write(data)
        env = dict(os.environ, WINEDEBUG="-all")
        env.pop("WINEPATH", None)
        run = subprocess.run(["wine", test_exe], cwd=work, env=env, capture_output=True, text=True, timeout=120)
        check(run.returncode == 0 and run.stdout.count(" caught: yes") == 2,
              "the boundary check with the package's runtime failed (%d):\n%s%s" %
              (run.returncode, run.stdout[-2000:], run.stderr[-2000:]))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    check_module_export(package, present, testhost, photo)

    for message in failures:
        print("FAILED:", message)
    print("package: %d files checked, %d failures" % (len(present), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
