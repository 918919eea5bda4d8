"""The Windows zip of the current 32-bit build and the 64-bit one, made as
the 32-bit build's launcher_zip target makes it (scripts/make-zip.py) into
a scratch folder, then read back: one folder named with the version holding
the 32-bit executable the tests ran, the 64-bit one in its x64 folder, a
README for Windows users, the licence and the changelog, all text in
Windows line ends, every entry's time and mode fixed; and the install rules
put the same files in a folder of the user's choice. Without a 64-bit build
its tests skip.

Run: test_zip.py --make-zip scripts/make-zip.py --cmake cmake --build-dir build/win32
                 --x64-build-dir build/win64 --source-dir . --version 1.3.0
                 --name launcher-1.3.0-win32
"""

import email.utils
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import launcher_harness as harness  # noqa: E402  (found through the path above)

OPTIONS = None
TIMEOUT = 120  # seconds for making the zip or installing
DOCUMENTS = ("CHANGELOG.txt", "LICENSE.txt", "README.txt")
# Each executable in the zip, the build it comes from (the option naming
# its folder) and the PE header's machine of its processor.
PROGRAMS = (("launcher.exe", "build_dir", 0x14C), ("x64/launcher.exe", "x64_build_dir", 0x8664))


def changelog_time():
    """The date of debian/changelog's latest entry, which the zip's entries
    take when SOURCE_DATE_EPOCH is unset."""
    with open(os.path.join(OPTIONS.source_dir, "debian", "changelog"), encoding="utf-8") as f:
        trailer = next(line for line in f if line.startswith(" -- "))
    return int(email.utils.parsedate_to_datetime(trailer.split("  ", 1)[1]).timestamp())


def crlf(text):
    return text.replace(b"\n", b"\r\n")


def source(*parts):
    with open(os.path.join(OPTIONS.source_dir, *parts), "rb") as f:
        return f.read()


class WindowsZip(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(os.path.join(OPTIONS.x64_build_dir, "launcher.exe")):
            raise unittest.SkipTest("no 64-bit build in %s (the win64 preset), whose "
                                    "launcher.exe the zip holds" % OPTIONS.x64_build_dir)
        cls.scratch = tempfile.TemporaryDirectory(prefix="launcher-zip-")
        path = os.path.join(cls.scratch.name, OPTIONS.name + ".zip")
        env = dict(os.environ)
        env.pop("SOURCE_DATE_EPOCH", None)
        subprocess.run([sys.executable, OPTIONS.make_zip, "--cmake", OPTIONS.cmake,
                        "--build-dir", OPTIONS.build_dir, "--x64-build-dir",
                        OPTIONS.x64_build_dir, "--name", OPTIONS.name,
                        "--changelog", os.path.join(OPTIONS.source_dir, "debian", "changelog"),
                        "--output", path], check=True, capture_output=True, timeout=TIMEOUT,
                       env=env)
        cls.zip = zipfile.ZipFile(path)
        cls.folder = OPTIONS.name + "/"

    @classmethod
    def tearDownClass(cls):
        cls.zip.close()
        cls.scratch.cleanup()

    def read(self, name):
        return self.zip.read(self.folder + name)

    def test_one_folder_named_with_the_version_holds_the_programs_and_their_documents(self):
        self.assertEqual(OPTIONS.name, "launcher-%s-win32" % OPTIONS.version)
        self.assertEqual([info.filename for info in self.zip.infolist()],
                         [self.folder] + [self.folder + name for name in sorted(
                             DOCUMENTS + ("launcher.exe", "x64/", "x64/launcher.exe"))])

    def test_programs_are_the_ones_the_tests_ran(self):
        for name, build, _ in PROGRAMS:
            with self.subTest(name):
                with open(os.path.join(getattr(OPTIONS, build), "launcher.exe"), "rb") as f:
                    self.assertEqual(self.read(name), f.read())

    def test_documents_are_the_trees_own_in_windows_line_ends(self):
        readme = source("docs", "README-windows.txt").replace(b"@PROJECT_VERSION@",
                                                              OPTIONS.version.encode())
        for name, text in (("LICENSE.txt", source("LICENSE")),
                           ("CHANGELOG.txt", source("CHANGELOG.md")),
                           ("README.txt", readme)):
            with self.subTest(name):
                self.assertNotIn(b"\r", text)
                self.assertEqual(self.read(name), crlf(text))

    def test_readme_tells_a_windows_user_what_it_needs(self):
        readme = self.read("README.txt").decode("ascii")
        self.assertTrue(readme.startswith("launcher %s for Windows\r\n" % OPTIONS.version))
        self.assertIn('launcher.exe "C:\\WINDOWS\\system32\\ipconfig /all"', readme)
        self.assertRegex(readme, r"\r\n    0   a child was started")
        self.assertRegex(readme, r"\r\n    1   no child was started")
        self.assertIn("Windows Vista or later", readme)
        self.assertIn("tested under Wine", readme)
        # Which program is which, and when to use the 64-bit one.
        self.assertIn("x64\\launcher.exe", readme)
        self.assertIn("C:\\Windows\\System32\\OpenSSH\\ssh.exe", readme)
        self.assertIn("ARM", readme)

    def test_changelog_starts_with_this_version(self):
        headings = re.findall(r"(?m)^## (\S+)", self.read("CHANGELOG.txt").decode("utf-8"))
        self.assertEqual(headings[0], OPTIONS.version)

    def test_every_entry_has_the_changelogs_time_and_a_fixed_mode(self):
        date_time = time.gmtime(changelog_time())[:6]
        for info in self.zip.infolist():
            with self.subTest(info.filename):
                self.assertEqual(info.date_time, date_time)
                self.assertEqual(info.create_system, 3)
                mode = info.external_attr >> 16
                self.assertEqual(mode, 0o40755 if info.is_dir() else
                                 0o100755 if info.filename.endswith(".exe") else 0o100644)
                self.assertEqual(info.extra, b"")

    def test_programs_have_no_link_time_and_the_projects_version(self):
        for name, _, expected_machine in PROGRAMS:
            with self.subTest(name):
                exe = self.read(name)
                self.assertEqual(exe[:2], b"MZ")
                pe = int.from_bytes(exe[0x3C:0x40], "little")
                self.assertEqual(exe[pe:pe + 4], b"PE\0\0")
                machine, _, timestamp = struct.unpack_from("<HHI", exe, pe + 4)
                self.assertEqual(machine, expected_machine)  # i386, or x86-64
                self.assertEqual(timestamp, 0)
                # IMAGE_SUBSYSTEM_WINDOWS_CUI, at the same place in the 32-bit
                # and the 64-bit optional header.
                self.assertEqual(int.from_bytes(exe[pe + 24 + 68:pe + 24 + 70], "little"), 3)
                # VS_FIXEDFILEINFO: its signature, its structure version, then
                # the file version's two halves.
                at = exe.index(struct.pack("<II", 0xFEEF04BD, 0x00010000))
                most, least = struct.unpack_from("<II", exe, at + 8)
                version = "%d.%d.%d.%d" % (most >> 16, most & 0xFFFF, least >> 16,
                                           least & 0xFFFF)
                self.assertEqual(version, OPTIONS.version + ".0")

    def test_install_puts_the_same_files_in_any_folder(self):
        # Each build's install is its launcher.exe and the same documents:
        # the zip's folder is the 32-bit build's, with the 64-bit one's
        # program in x64.
        installed = {}
        for build, folder in ((OPTIONS.build_dir, "launcher"), (OPTIONS.x64_build_dir, "x64")):
            prefix = os.path.join(self.scratch.name, "Program Files", folder)
            subprocess.run([OPTIONS.cmake, "--install", build, "--prefix", prefix],
                           check=True, capture_output=True, timeout=TIMEOUT)
            installed[folder] = {}
            for name in os.listdir(prefix):
                with open(os.path.join(prefix, name), "rb") as f:
                    installed[folder][name] = hashlib.sha256(f.read()).hexdigest()
        self.assertEqual(sorted(installed["x64"]), sorted(DOCUMENTS + ("launcher.exe",)))
        self.assertEqual({name: digest for name, digest in installed["x64"].items()
                          if name != "launcher.exe"},
                         {name: installed["launcher"][name] for name in DOCUMENTS})
        expected = dict(installed["launcher"], **{"x64/launcher.exe":
                                                  installed["x64"]["launcher.exe"]})
        zipped = {info.filename[len(self.folder):]: hashlib.sha256(self.zip.read(info)).hexdigest()
                  for info in self.zip.infolist() if not info.is_dir()}
        self.assertEqual(expected, zipped)


def configure(options):
    global OPTIONS
    OPTIONS = options


if __name__ == "__main__":
    harness.main(configure, paths=("--make-zip", "--build-dir", "--x64-build-dir", "--source-dir"),
                 values=("--cmake", "--version", "--name"))
