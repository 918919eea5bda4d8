"""The static build's tarball, made as its launcher_tarball target makes it
(scripts/make-static-tarball.py) into a scratch folder, then read back: one
folder named with the version and the machine (as `uname -m` names it)
holding the executable the tests ran (for that machine, linked statically,
stripped, with no path of the build in it), its manual page, the users'
README and the licence, every entry's time, owner and mode fixed, and the
same bytes whatever the time zone, umask and SOURCE_DATE_EPOCH (set to the
changelog's date or unset).

Run: test_static_tarball.py --make-tarball scripts/make-static-tarball.py --build-dir build/static
                            --source-dir . --version 1.3.0 --name launcher-1.3.0-linux-x86_64-static
"""

import email.utils
import os
import re
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import launcher_harness as harness  # noqa: E402  (found through the path above)
import launcher_texts as texts  # noqa: E402
import package_build  # noqa: E402

OPTIONS = None
TIMEOUT = 120  # seconds for making the tarball or running the launcher
PT_INTERP = 3  # the ELF program header that names a dynamic loader
# Each machine's ELF class (32 or 64 bits), byte order and e_machine.
MACHINES = {
    "x86_64": (64, "<", 62), "i686": (32, "<", 3), "aarch64": (64, "<", 183),
    "armv7l": (32, "<", 40), "ppc64le": (64, "<", 21), "riscv64": (64, "<", 243),
    "s390x": (64, ">", 22),
}


def changelog_time():
    """The date of debian/changelog's latest entry, which the entries take
    when SOURCE_DATE_EPOCH is unset."""
    with open(os.path.join(OPTIONS.source_dir, "debian", "changelog"), encoding="utf-8") as f:
        trailer = next(line for line in f if line.startswith(" -- "))
    return int(email.utils.parsedate_to_datetime(trailer.split("  ", 1)[1]).timestamp())


def source(*parts):
    with open(os.path.join(OPTIONS.source_dir, *parts), "rb") as f:
        return f.read()


def elf_header(elf):
    """An ELF file's class (32 or 64), byte order ("<" or ">"), machine and
    program headers' types."""
    bits = {1: 32, 2: 64}[elf[4]]
    order = {1: "<", 2: ">"}[elf[5]]
    machine, = struct.unpack_from(order + "H", elf, 18)
    if bits == 64:
        phoff, = struct.unpack_from(order + "Q", elf, 0x20)
        phentsize, phnum = struct.unpack_from(order + "HH", elf, 0x36)
    else:
        phoff, = struct.unpack_from(order + "I", elf, 0x1C)
        phentsize, phnum = struct.unpack_from(order + "HH", elf, 0x2A)
    types = [struct.unpack_from(order + "I", elf, phoff + i * phentsize)[0]
             for i in range(phnum)]
    return bits, order, machine, types


def machine_of(name):
    """The machine a tarball's name gives: launcher-V-linux-MACHINE-static."""
    return name[len("launcher-%s-linux-" % OPTIONS.version):-len("-static")]


class StaticTarball(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="launcher-tarball-")
        cls.paths = []
        # Once as the build makes it; once with the date given, in another
        # time zone and under another umask.
        for i, (epoch, zone, umask) in enumerate(((None, "UTC", 0o022),
                                                   (changelog_time(), "Asia/Tokyo", 0o077))):
            env = dict(os.environ, TZ=zone)
            env.pop("SOURCE_DATE_EPOCH", None)
            if epoch is not None:
                env["SOURCE_DATE_EPOCH"] = str(epoch)
            path = os.path.join(cls.scratch.name, "%d-%s.tar.gz" % (i, OPTIONS.name))
            subprocess.run([sys.executable, OPTIONS.make_tarball, "--build-dir", OPTIONS.build_dir,
                            "--name", OPTIONS.name,
                            "--changelog", os.path.join(OPTIONS.source_dir, "debian", "changelog"),
                            "--licence", os.path.join(OPTIONS.source_dir, "LICENSE"),
                            "--output", path], check=True, capture_output=True, timeout=TIMEOUT,
                           env=env, preexec_fn=lambda umask=umask: os.umask(umask))
            cls.paths.append(path)
        cls.tar = tarfile.open(cls.paths[0])
        cls.folder = OPTIONS.name + "/"

    @classmethod
    def tearDownClass(cls):
        cls.tar.close()
        cls.scratch.cleanup()

    def read(self, name):
        return self.tar.extractfile(self.folder + name).read()

    def test_one_folder_named_with_the_version_holds_the_program_and_its_documents(self):
        self.assertEqual(OPTIONS.name, "launcher-%s-linux-%s-static"
                         % (OPTIONS.version, machine_of(OPTIONS.name)))
        self.assertIn(machine_of(OPTIONS.name), MACHINES)
        self.assertEqual(self.tar.getnames(),
                         [OPTIONS.name] + [self.folder + name for name in
                                           ("LICENSE", "README", "launcher", "launcher.1")])

    def test_program_is_the_static_one_the_tests_ran(self):
        with open(os.path.join(OPTIONS.build_dir, "launcher"), "rb") as f:
            program = f.read()
        self.assertEqual(self.read("launcher"), program)
        self.assertEqual(program[:4], b"\x7fELF")
        bits, order, machine, types = elf_header(program)
        self.assertEqual((bits, order, machine), MACHINES[machine_of(OPTIONS.name)])
        self.assertNotIn(PT_INTERP, types)

    def test_program_is_stripped_and_holds_no_build_path(self):
        program = self.read("launcher")
        # Section names: no symbol table, no debug information.
        for name in (b".symtab", b".debug_"):
            self.assertNotIn(name, program)
        # Neither this build's paths nor those a static C library's objects
        # were built at (Debian's musl: /build/musl-...).
        for path in (OPTIONS.build_dir, OPTIONS.source_dir, "/build/"):
            self.assertNotIn(path.encode(), program)

    def unpack_program(self, folder):
        """The tarball's launcher written into folder, runnable; its path."""
        program = os.path.join(folder, "launcher")
        with open(program, "wb") as f:
            f.write(self.read("launcher"))
        os.chmod(program, 0o755)
        return program

    def test_program_from_the_tarball_starts_a_child(self):
        with tempfile.TemporaryDirectory(prefix="launcher-untarred-") as folder:
            program = self.unpack_program(folder)
            reason = harness.cannot_run(program)
            if reason:
                self.skipTest(reason)
            # A child of this machine's own: the kernel runs it, whatever
            # runs the launcher.
            ran = subprocess.run([program, "/bin/true"],
                                 capture_output=True, text=True, timeout=TIMEOUT,
                                 stdin=subprocess.DEVNULL, check=False)
        self.assertEqual((ran.returncode, ran.stderr), (0, ""))
        self.assertIn(texts.STARTING, ran.stdout)

    def test_documents_are_the_trees_own_with_the_version(self):
        # The README is the users' one, the Debian package's too.
        readme = package_build.users_readme(OPTIONS.source_dir, OPTIONS.version)
        page = source("docs", "launcher.1").replace(b"@PROJECT_VERSION@",
                                                   OPTIONS.version.encode())
        for name, text in (("LICENSE", source("LICENSE")), ("launcher.1", page)):
            with self.subTest(name):
                self.assertEqual(self.read(name), text)
        self.assertTrue(readme.startswith(b"launcher %s for Linux\n" % OPTIONS.version.encode()))
        self.assertEqual(package_build.bad_underlines(readme.decode("ascii")), [])

    def test_readme_example_runs_as_printed(self):
        with tempfile.TemporaryDirectory(prefix="launcher-untarred-") as folder:
            self.unpack_program(folder)
            package_build.check_readme_example(self, self.read("README").decode("ascii"),
                                               folder + ":/usr/bin:/bin")

    def test_every_entry_has_the_changelogs_time_owner_0_and_a_fixed_mode(self):
        for info in self.tar.getmembers():
            with self.subTest(info.name):
                self.assertEqual(info.mtime, changelog_time())
                self.assertEqual((info.uid, info.gid, info.uname, info.gname), (0, 0, "", ""))
                self.assertEqual(info.mode, 0o755 if info.isdir() or info.name.endswith(
                    "/launcher") else 0o644)

    def test_gzip_header_holds_no_name_or_time(self):
        with open(self.paths[0], "rb") as f:
            header = f.read(10)
        self.assertEqual(header[:3], b"\x1f\x8b\x08")
        self.assertEqual(header[3] & 0x08, 0)  # FNAME
        self.assertEqual(header[4:8], b"\0\0\0\0")

    def test_same_bytes_whatever_the_zone_umask_and_date_source(self):
        contents = []
        for path in self.paths:
            with open(path, "rb") as f:
                contents.append(f.read())
        self.assertEqual(contents[0], contents[1])


def configure(options):
    global OPTIONS
    OPTIONS = options


if __name__ == "__main__":
    harness.main(configure, paths=("--make-tarball", "--build-dir", "--source-dir"),
                 values=("--version", "--name"))
