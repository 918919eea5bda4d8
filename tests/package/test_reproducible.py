"""Every artifact is reproducible: the tree under test is copied to two
scratch folders at paths of different lengths, the second as a clone made
under umask 077 has it, and scripts/package.sh runs in each, the second
under another time (faketime), time zone, locale and umask, with
SOURCE_DATE_EPOCH unset in both. The release folders must hold the same
files byte for byte (the .deb, its -dbgsym package, the source package's
.dsc and .tar.xz, the zip, the static tarball, those of the other
processors, SHA256SUMS), and so must both builds' launcher.exe; where
they do not, the test names what differs. The first package build runs no
tests (nocheck); the second runs them, as a packager's would, under the
faked clock, which starts at another time and goes on from there.

Run: test_reproducible.py --source-dir .
"""

import concurrent.futures
import hashlib
import difflib
import gzip
import io
import lzma
import os
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import launcher_harness as harness  # noqa: E402  (found through the path above)
import package_build  # noqa: E402

SOURCE_DIR = None
FAKE_TIME = "2031-07-04 09:10:11"
# (folder, environment, umask, command prefix) of each build.
BUILDS = (
    ("a", {"TZ": "UTC", "LC_ALL": "C.UTF-8", "DEB_BUILD_OPTIONS": "nocheck"}, 0o022, ()),
    ("second-build-at-a-longer-path", {"TZ": "LINT-14", "LC_ALL": "C", "DEB_BUILD_OPTIONS": ""},
     0o077, ("faketime", "-m", "-f", "@" + FAKE_TIME)),
)


class ReproduciblePackages(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="launcher-reproducible-")
        base = dict(os.environ)
        base.pop("SOURCE_DATE_EPOCH", None)
        jobs = []
        cls.trees = []
        for folder, env, umask, wrapper in BUILDS:
            tree = os.path.join(cls.scratch.name, folder, "launcher")
            package_build.copy_tree(SOURCE_DIR, tree, umask)
            cls.trees.append(tree)
            jobs.append((tree, None, dict(base, **env), umask, wrapper))
        # Both releases at once: each build is mostly one process at a time.
        with concurrent.futures.ThreadPoolExecutor(len(jobs)) as pool:
            cls.releases = list(pool.map(lambda job: package_build.package(*job), jobs))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def assertSameFile(self, first, second):  # noqa: N802  (unittest's style)
        with open(first, "rb") as f:
            one = f.read()
        with open(second, "rb") as f:
            other = f.read()
        # What differs is worked out only where something does.
        message = ""
        if one != other:
            message = "%s and %s differ:\n%s" % (first, second, "\n".join(
                differences(os.path.basename(first), one, other)))
        self.assertTrue(one == other, message)

    def test_the_second_build_ran_at_another_time(self):
        wrapper = BUILDS[1][3]
        year = subprocess.run(list(wrapper) + ["date", "+%Y"], capture_output=True, text=True,
                              check=True, timeout=harness.TIMEOUT).stdout.strip()
        self.assertEqual(year, FAKE_TIME[:4])

    def test_release_folders_hold_the_same_artifacts(self):
        first, second = ([os.path.basename(path) for path in listed]
                         for listed in self.releases)
        self.assertEqual(first, second)
        for suffix in (".deb", ".dsc", ".tar.xz", "-win32.zip", "-linux-x86_64-static.tar.gz",
                       "SHA256SUMS"):
            self.assertTrue(any(name.endswith(suffix) for name in first), (suffix, first))
        self.assertTrue(any(name.startswith("launcher-dbgsym_") for name in first), first)
        # Every other processor's static tarball, and its packages where its
        # C library is installed for dpkg-shlibdeps (scripts/package.sh).
        for machine in OTHER_MACHINES.values():
            self.assertTrue(any(name.endswith("-linux-%s-static.tar.gz" % machine)
                                for name in first), (machine, first))
        for arch in OTHER_MACHINES:
            if libc_installed(arch):
                for prefix in ("launcher_", "launcher-dbgsym_"):
                    self.assertTrue(any(name.startswith(prefix) and name.endswith(
                        "_%s.deb" % arch) for name in first), (prefix, arch, first))

    def test_every_artifact_is_identical(self):
        for one, other in zip(*self.releases):
            with self.subTest(os.path.basename(one)):
                self.assertNotEqual(one, other)
                self.assertSameFile(one, other)

    def test_executables_are_identical(self):
        for build in ("win32", "win64"):
            with self.subTest(build):
                self.assertSameFile(*(os.path.join(tree, "build", build, "launcher.exe")
                                      for tree in self.trees))


# The other processors' Debian names and machine names.
OTHER_MACHINES = {"arm64": "aarch64", "armhf": "armv7l", "i386": "i686", "ppc64el": "ppc64le",
                  "riscv64": "riscv64", "s390x": "s390x"}


def libc_installed(arch):
    proc = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Status}", "libc6:" + arch],
                          capture_output=True, text=True, check=False, timeout=harness.TIMEOUT)
    return proc.stdout == "installed"


# Telling what differs.

def differences(name, one, other):
    lines = []
    if name.endswith(".deb"):
        lines = member_differences(ar_members(one), ar_members(other))
    elif name.endswith(".zip"):
        lines = member_differences(zip_members(one), zip_members(other))
    elif name.endswith(".tar.xz"):
        lines = member_differences(tar_members(lzma.decompress(one)),
                                   tar_members(lzma.decompress(other)))
    elif name.endswith(".tar.gz"):
        lines = member_differences(tar_members(gzip.decompress(one)),
                                   tar_members(gzip.decompress(other)))
    elif name.endswith(".dsc") or name == "SHA256SUMS":
        lines = list(difflib.unified_diff(one.decode().splitlines(),
                                          other.decode().splitlines(), lineterm=""))
    lines += ["%d of %d bytes differ, the first at offset %#x" % (
        sum(a != b for a, b in zip(one, other)) + abs(len(one) - len(other)),
        max(len(one), len(other)),
        next((i for i, (a, b) in enumerate(zip(one, other)) if a != b), min(len(one),
                                                                             len(other))))]
    if one[:2] == b"MZ" == other[:2]:
        for data, which in ((one, "first"), (other, "second")):
            pe = int.from_bytes(data[0x3C:0x40], "little")
            stamp, = struct.unpack_from("<I", data, pe + 8)
            checksum, = struct.unpack_from("<I", data, pe + 24 + 64)
            lines.append("%s: TimeDateStamp %#x, CheckSum %#x" % (which, stamp, checksum))
    return lines


def member_differences(first, second):
    """Each member whose attributes or bytes differ, and those of its
    members where it is an archive itself."""
    lines = []
    for name in sorted(set(first) | set(second)):
        one, other = first.get(name), second.get(name)
        if one is None or other is None:
            lines.append("%s: only in the %s" % (name, "second" if one is None else "first"))
        elif one != other:
            (attributes, data), (other_attributes, other_data) = one, other
            if attributes != other_attributes:
                lines.append("%s: %r against %r" % (name, attributes, other_attributes))
            if data != other_data:
                lines.append("%s: contents differ" % name)
                if ".tar" in name and isinstance(data, bytes):
                    lines.extend("  " + line for line in member_differences(
                        tar_members(data), tar_members(other_data)))
    return lines


def ar_members(data):
    members, at = {}, 8
    while at < len(data):
        header = data[at:at + 60]
        name = header[:16].decode().strip().rstrip("/")
        size = int(header[48:58])
        attributes = {"mtime": int(header[16:28]), "uid": header[28:34].strip(),
                      "gid": header[34:40].strip(), "mode": header[40:48].strip()}
        members[name] = (attributes, data[at + 60:at + 60 + size])
        at += 60 + size + size % 2
    return members


def tar_members(data):
    members = {}
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        for member in archive:
            content = archive.extractfile(member).read() if member.isfile() else b""
            members[member.name] = ({"mtime": member.mtime, "mode": oct(member.mode),
                                     "owner": (member.uname, member.gname, member.uid,
                                               member.gid)},
                                    hashlib.sha256(content).hexdigest())
    return members


def zip_members(data):
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        return {info.filename: ({"date_time": info.date_time, "mode": oct(info.external_attr),
                                 "system": info.create_system, "extra": info.extra,
                                 "compress": info.compress_type},
                                hashlib.sha256(archive.read(info)).hexdigest())
                for info in archive.infolist()}


def configure(options):
    global SOURCE_DIR
    SOURCE_DIR = options.source_dir


if __name__ == "__main__":
    harness.main(configure, paths=("--source-dir",))
