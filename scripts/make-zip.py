#!/usr/bin/env python3
"""Makes the Windows zip: what `cmake --install` of the 32-bit build puts in
a folder named NAME, with the 64-bit build's launcher.exe, as its install
puts it, in NAME/x64/; zipped so that the same files give the same bytes
wherever, whenever and by whomever it is made: entries sorted, every time
stamp at SOURCE_DATE_EPOCH (from the environment, else the date of
debian/changelog's latest entry, as dpkg-buildpackage takes it), fixed
permissions, no owner.

Run: make-zip.py --cmake cmake --build-dir build/win32 --x64-build-dir build/win64
                 --name launcher-1.3.0-win32 --changelog debian/changelog
                 --output launcher-1.3.0-win32.zip
"""

import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import zipfile

from release_time import source_date_epoch  # beside this script


def entry(name, mode, date_time):
    info = zipfile.ZipInfo(name, date_time)
    # Made on Unix, so that unzip takes the mode; the mode fixed, not the
    # builder's umask.
    info.create_system = 3
    info.external_attr = mode << 16
    if stat.S_ISDIR(mode):
        info.external_attr |= 0x10  # MS-DOS directory attribute
    else:
        info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main():
    parser = argparse.ArgumentParser()
    for flag in ("--cmake", "--build-dir", "--x64-build-dir", "--name", "--changelog",
                 "--output"):
        parser.add_argument(flag, required=True)
    options = parser.parse_args()
    if not os.path.isfile(os.path.join(options.x64_build_dir, "launcher.exe")):
        sys.exit("make-zip.py: no 64-bit launcher.exe in %s: build the win64 preset first "
                 "(scripts/build.sh win64)" % options.x64_build_dir)

    # Zip times are local times without a zone: the epoch's UTC time, so
    # that the builder's zone changes nothing. Zip cannot hold a time
    # before 1980.
    date_time = time.gmtime(max(source_date_epoch(options.changelog), 315532800))[:6]
    with tempfile.TemporaryDirectory(prefix="launcher-zip-") as stage:
        root = os.path.join(stage, options.name)
        subprocess.run([options.cmake, "--install", options.build_dir, "--prefix", root,
                        "--component", "launcher"], check=True, stdout=subprocess.DEVNULL)
        # The 64-bit build installs the same documents beside its program:
        # the one README at the top tells of both programs.
        x64 = os.path.join(stage, "x64-install")
        subprocess.run([options.cmake, "--install", options.x64_build_dir, "--prefix", x64,
                        "--component", "launcher"], check=True, stdout=subprocess.DEVNULL)
        os.mkdir(os.path.join(root, "x64"))
        shutil.copyfile(os.path.join(x64, "launcher.exe"), os.path.join(root, "x64",
                                                                        "launcher.exe"))
        names = []
        for folder, dirs, files in os.walk(root):
            for name in dirs + files:
                names.append(os.path.relpath(os.path.join(folder, name), stage))
        partial = options.output + ".part"
        with zipfile.ZipFile(partial, "w") as archive:
            archive.writestr(entry(options.name + "/", 0o40755, date_time), b"")
            for name in sorted(names):
                path = os.path.join(stage, name)
                if os.path.isdir(path):
                    archive.writestr(entry(name + "/", 0o40755, date_time), b"")
                    continue
                executable = name.lower().endswith(".exe")
                with open(path, "rb") as f:
                    archive.writestr(entry(name, 0o100755 if executable else 0o100644, date_time),
                                     f.read(), compresslevel=9)
        os.replace(partial, options.output)


if __name__ == "__main__":
    main()
