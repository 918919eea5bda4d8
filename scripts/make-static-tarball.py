#!/usr/bin/env python3
"""Makes the static build's tarball: one folder named NAME holding the
executable, its manual page, the users' README and the licence, as a
gzipped tar that the same files make the same wherever, whenever and by
whomever it is made: entries sorted, every time stamp at SOURCE_DATE_EPOCH
(from the environment, else the date of debian/changelog's latest entry,
as dpkg-buildpackage takes it), owner and group 0 without names, fixed
permissions, no name or time in the gzip header.

Run: make-static-tarball.py --build-dir build/static --name launcher-1.3.0-linux-x86_64-static
                            --changelog debian/changelog --licence LICENSE
                            --output launcher-1.3.0-linux-x86_64-static.tar.gz
"""

import argparse
import gzip
import io
import os
import tarfile

from release_time import source_date_epoch  # beside this script


def entry(name, mode, mtime, size=0, kind=tarfile.REGTYPE):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    info.mtime = mtime
    info.size = size
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    return info


def main():
    parser = argparse.ArgumentParser()
    for flag in ("--build-dir", "--name", "--changelog", "--licence", "--output"):
        parser.add_argument(flag, required=True)
    options = parser.parse_args()
    mtime = source_date_epoch(options.changelog)
    # What the folder holds, by name in it: the executable the tests ran,
    # and the page and README with the version filled in by the build.
    files = {
        "launcher": (os.path.join(options.build_dir, "launcher"), 0o755),
        "launcher.1": (os.path.join(options.build_dir, "man", "launcher.1"), 0o644),
        "README": (os.path.join(options.build_dir, "linux-docs", "README"), 0o644),
        "LICENSE": (options.licence, 0o644),
    }
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        archive.addfile(entry(options.name, 0o755, mtime, kind=tarfile.DIRTYPE))
        for name in sorted(files):
            path, mode = files[name]
            with open(path, "rb") as f:
                content = f.read()
            archive.addfile(entry(options.name + "/" + name, mode, mtime, len(content)),
                            io.BytesIO(content))
    partial = options.output + ".part"
    with open(partial, "wb") as out:
        # No file name and a time of 0 in the header, as gzip -n writes it.
        with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9,
                           mtime=0) as packed:
            packed.write(data.getvalue())
    os.replace(partial, options.output)


if __name__ == "__main__":
    main()
