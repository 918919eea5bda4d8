"""The Debian package of the tree under test, built as a user builds it:
scripts/package.sh deb (dpkg-buildpackage) in a copy of the tree, TREE,
made by package_build.py without MinGW-w64 or Wine on PATH. Its files
are checked as Debian's tools read them (lintian, dpkg-deb,
hardening-check, dpkg-parsechangelog); the package is installed on this
machine for real with apt-get, used (the launcher from PATH on real
children, `man launcher`) and purged, and nothing of it may be left; its
autopkgtest runs on this machine the same way. Another processor's package
(package_build.py deb-ARCH, cross-built) is read the same way, not
installed: its launcher runs the end-to-end table, as another test.

Run: package_build.py --source-dir . --tree TREE deb
     test_package.py --source-dir . --tree TREE --version 1.3.0 --arch amd64
                     --processor-flags="-fstack-clash-protection -fcf-protection" [TestCase...]
"""

import contextlib
import email.parser
import errno
import fcntl
import gzip
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import launcher_harness as harness  # noqa: E402  (found through the path above)
import launcher_texts as texts  # noqa: E402
import package_build  # noqa: E402

SOURCE_DIR = None
TREE = None
VERSION = None
TIMEOUT = 120  # seconds for any one step but the package build
ADT_TIMEOUT = 400  # seconds for autopkgtest: it updates apt's lists twice
# The box's text for a failed start of a missing program.
# The manual page's failed start, in English.
MISSING = texts.failed(texts.CREATE_PROCESS, errno.ENOENT, os.strerror(errno.ENOENT))
# The machine has one package database: test runs of other trees wait for
# each other here. The mark says that the installed package is a test's,
# left by a run that was killed, and may be purged.
LOCK = "/var/tmp/launcher-package-test.lock"
MARK = "/var/tmp/launcher-package-test.installed"
APT = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=%d" % TIMEOUT]
# The package lists' caches of the apt calls that the tests make or start
# (apt-get's and autopkgtest's), kept in a folder of their own: a machine
# may keep none on disk (Debian's container images turn them off), and each
# call would parse every list again, seconds of processor time each. The
# machine's configuration is read as it is, with this one part last.
APT_CACHES = """Dir::Cache::pkgcache "%s/pkgcache.bin";
Dir::Cache::srcpkgcache "%s/srcpkgcache.bin";
"""
APT_PARTS = "/etc/apt/apt.conf.d"


def apt_environment():
    """The environment of the tests' apt calls: no questions, and APT_CONFIG
    naming a folder of parts beside the package tree, each of the machine's
    linked there and APT_CACHES after them. The caches stay there for the
    next test and the next run, which install under the same lock; apt
    reads a cache only where it still matches the lists and the package
    database, and makes it anew otherwise."""
    folder = os.path.join(os.path.dirname(os.path.abspath(TREE)), "apt_caches")
    parts = os.path.join(folder, "apt.conf.d")
    shutil.rmtree(parts, ignore_errors=True)
    os.makedirs(parts)
    for name in os.listdir(APT_PARTS):
        os.symlink(os.path.join(APT_PARTS, name), os.path.join(parts, name))
    with open(os.path.join(parts, "zzzz-launcher-test-caches"), "w", encoding="utf-8") as f:
        f.write(APT_CACHES % (folder, folder))
    config = os.path.join(folder, "apt.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write('Dir::Etc::parts "%s";\n' % parts)
    return dict(os.environ, DEBIAN_FRONTEND="noninteractive", APT_CONFIG=config)


def run(argv, **kwargs):
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    kwargs.setdefault("timeout", TIMEOUT)
    return subprocess.run(argv, capture_output=True, text=True, check=False, **kwargs)


def check_output(argv, **kwargs):
    proc = run(argv, **kwargs)
    if proc.returncode != 0:
        raise AssertionError("%s failed (%d): %s%s" % (argv, proc.returncode, proc.stdout,
                                                       proc.stderr))
    return proc.stdout


def field(deb, name):
    return check_output(["dpkg-deb", "--field", deb, name]).strip()


def installed_status():
    """The package's status word in dpkg's database, None if it has none."""
    proc = run(["dpkg-query", "-W", "-f=${db:Status-Status}", "launcher"])
    return proc.stdout.strip() if proc.returncode == 0 else None


class Built:
    """The package that the debian_package_build test made in TREE (ctest
    runs it first): its .deb, -dbgsym package and source package in the
    release folder, its .changes beside the build, and the .deb unpacked
    in root."""


def setUpModule():  # noqa: N802  (unittest's name)
    release = os.path.join(TREE, "build", "release")
    Built.deb = os.path.join(release, "launcher_%s_%s.deb" % (VERSION, ARCH))
    Built.dbgsym = os.path.join(release, "launcher-dbgsym_%s_%s.deb" % (VERSION, ARCH))
    Built.dsc = os.path.join(release, "launcher_%s.dsc" % VERSION)
    # Another processor's package is built in a folder of its own.
    host = check_output(["dpkg", "--print-architecture"]).strip()
    Built.changes = os.path.join(TREE, "build", "deb" if ARCH == host else "deb-" + ARCH,
                                 "launcher_%s_%s.changes" % (VERSION, ARCH))
    if not os.path.isfile(Built.deb):
        raise AssertionError("no %s: the debian_package_build test makes it" % Built.deb)
    Built.scratch = tempfile.TemporaryDirectory(prefix="launcher-package-")
    Built.root = os.path.join(Built.scratch.name, "root")
    check_output(["dpkg-deb", "-x", Built.deb, Built.root])


def tearDownModule():  # noqa: N802
    Built.scratch.cleanup()


class DebianPackage(unittest.TestCase, Built):

    def path(self, *parts):
        return os.path.join(self.root, "usr", *parts)

    def test_control_fields(self):
        fields = {name: field(self.deb, name) for name in (
            "Package", "Version", "Architecture", "Maintainer", "Section", "Depends",
            "Description")}
        self.assertEqual(fields["Package"], "launcher")
        self.assertEqual(fields["Version"], VERSION)
        self.assertEqual(fields["Section"], "utils")
        self.assertEqual(fields["Architecture"], ARCH)
        self.assertRegex(fields["Maintainer"], r"^.+ <[^>]+@[^>]+>$")
        self.assertRegex(fields["Depends"], r"(^|, )libc6 \(>= [\d.]+\)")
        self.assertTrue(fields["Description"].strip())

    def test_installs_only_the_launcher_its_manual_page_and_its_documents(self):
        listing = check_output(["dpkg-deb", "--contents", self.deb])
        entries = [line.split() for line in listing.splitlines()]
        # debhelper compresses a document of more than 4 kB.
        files = sorted(re.sub(r"/README\.gz$", "/README", entry[-1])
                       for entry in entries if entry[0].startswith("-"))
        self.assertEqual(files, ["./usr/bin/launcher", "./usr/share/doc/launcher/README",
                                 "./usr/share/doc/launcher/changelog.gz",
                                 "./usr/share/doc/launcher/copyright",
                                 "./usr/share/lintian/overrides/launcher",
                                 "./usr/share/man/man1/launcher.1.gz"])
        for entry in entries:
            with self.subTest(entry[-1]):
                self.assertEqual(entry[1], "root/root")
                expected = {"d": "drwxr-xr-x", "-": "-rwxr-xr-x" if "/bin/" in entry[-1]
                            else "-rw-r--r--"}[entry[0][0]]
                self.assertEqual(entry[0], expected)

    def test_lintian_shows_no_tag_but_those_overridden(self):
        # The .changes names the source package, the .deb and the -dbgsym
        # package; overrides come from debian/, each with its reason.
        proc = run(["lintian", "--pedantic", "--display-info", "--display-experimental",
                    self.changes])
        self.assertIn(proc.returncode, (0, 1), proc.stderr)
        tags = [line for line in proc.stdout.splitlines() if re.match(r"[EWIPXC]: ", line)]
        self.assertEqual(tags, [], proc.stdout)

    def test_binary_is_hardened(self):
        # The compiler's options for what hardening-check cannot see are
        # checked in the debug symbols, below.
        lines, output = package_build.hardening(self.path("bin", "launcher"))
        for check in package_build.HARDENED:
            with self.subTest(check):
                self.assertRegex(lines.get(check, ""), r"^yes\b", output)
        self.assertRegex(lines.get("Stack clash protection", ""), package_build.STACK_CLASH)

    def test_readme_is_the_users_one(self):
        # The static tarball's text, about the installed program: nothing
        # of the source tree, whose README is for building it.
        shipped = installed_readme(self.path("share", "doc", "launcher", "README"))
        self.assertEqual(shipped, package_build.users_readme(SOURCE_DIR, VERSION))
        self.assertNotRegex(shipped.decode("ascii"), r"scripts/|cmake|CMake|build/")

    def test_debug_symbols_are_in_their_own_package(self):
        notes = check_output(["readelf", "--notes", self.path("bin", "launcher")])
        build_id = re.search(r"Build ID: ([0-9a-f]+)", notes).group(1)
        debug = os.path.join(self.scratch.name, "dbgsym")
        check_output(["dpkg-deb", "-x", self.dbgsym, debug])
        debug_file = os.path.join(debug, "usr", "lib", "debug", ".build-id", build_id[:2],
                                  build_id[2:] + ".debug")
        self.assertTrue(os.path.isfile(debug_file), os.listdir(debug))
        sections = check_output(["readelf", "--section-headers", "-W", self.path("bin",
                                                                                  "launcher")])
        self.assertNotRegex(sections, r"\.debug_|\.comment|\.symtab")
        producers = package_build.producers(debug_file)
        self.assertTrue(producers)
        for producer in producers:
            for option in package_build.hardening_options(PROCESSOR_FLAGS):
                self.assertIn(option, producer)

    def test_narration_is_the_layers_own(self):
        # The layer's wprintf and __wprintf_chk, the name a fortified call
        # takes, are in the binary; none is the C library's.
        symbols = check_output(["readelf", "--dyn-syms", "-W", self.path("bin", "launcher")])
        self.assertNotRegex(symbols, r"\bUND\s+(__)?wprintf(_chk)?\b")

    def test_copyright_file_is_machine_readable_and_holds_the_licence(self):
        with open(self.path("share", "doc", "launcher", "copyright"), encoding="utf-8") as f:
            paragraphs = f.read().split("\n\n")
        header, files = (email.parser.Parser().parsestr(p) for p in paragraphs)
        self.assertEqual(len(paragraphs), 2)
        self.assertEqual(header["Format"],
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "launcher")
        with open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as f:
            licence = f.read()
        holder = re.search(r"^Copyright \(c\) (.+)$", licence, re.MULTILINE).group(1)
        self.assertEqual(files["Files"], "*")
        self.assertEqual(files["Copyright"], holder)
        # The licence's name, then its text with continuation lines undone.
        name, _, text = files["License"].partition("\n")
        self.assertEqual(name, "Expat")
        text = "\n".join("" if line == " ." else line[1:] for line in text.split("\n"))
        self.assertEqual(text + "\n", licence[licence.index("Permission is hereby granted"):])

    def test_changelog_is_a_native_packages_and_names_this_version(self):
        path = self.path("share", "doc", "launcher", "changelog.gz")
        with open(path, "rb") as f:
            head = f.read(10)
        # gzip -n: no file name (FLG bit 3) and no time stamp in the header.
        self.assertEqual(head[3] & 0x08, 0)
        self.assertEqual(head[4:8], b"\0\0\0\0")
        plain = os.path.join(self.scratch.name, "changelog")
        with gzip.open(path, "rb") as packed, open(plain, "wb") as f:
            f.write(packed.read())
        parsed = check_output(["dpkg-parsechangelog", "-l", plain, "-S", "Version"]).strip()
        self.assertEqual(parsed, VERSION)  # a native package's: no Debian revision

    def test_version_is_the_projects_everywhere(self):
        with gzip.open(self.path("share", "man", "man1", "launcher.1.gz"), "rt") as f:
            self.assertRegex(f.readline(), r'^\.TH LAUNCHER 1 \S+ "launcher %s" '
                             % re.escape(VERSION))
        with open(os.path.join(SOURCE_DIR, "CHANGELOG.md"), encoding="utf-8") as f:
            self.assertRegex(f.read(), r"(?m)\A(?:(?!^## ).*\n)*## %s \(" % re.escape(VERSION))
        self.assertEqual(os.path.basename(self.deb), "launcher_%s_%s.deb" % (VERSION, ARCH))


class PlainCMake(unittest.TestCase):
    """The tree built outside debhelper with dpkg-buildflags' flags in the
    environment: CMake itself reads no CPPFLAGS."""

    def test_fortify_arrives_once(self):
        flags = {name: check_output(["dpkg-buildflags", "--get", name]).strip()
                 for name in ("CPPFLAGS", "CXXFLAGS")}
        self.assertIn("-D_FORTIFY_SOURCE=2", flags["CPPFLAGS"])
        for case, cxxflags in (("CPPFLAGS apart", flags["CXXFLAGS"]),
                               ("CPPFLAGS in CXXFLAGS too, as debhelper has them",
                                flags["CXXFLAGS"] + " " + flags["CPPFLAGS"])):
            with self.subTest(case), tempfile.TemporaryDirectory() as build:
                check_output(["cmake", "-S", SOURCE_DIR, "-B", build, "-DBUILD_TESTING=OFF"],
                             env=dict(os.environ, CPPFLAGS=flags["CPPFLAGS"],
                                      CXXFLAGS=cxxflags))
                with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
                    cached = re.search(r"^CMAKE_CXX_FLAGS:STRING=(.*)$", f.read(), re.M).group(1)
                self.assertEqual(cached.split().count("-D_FORTIFY_SOURCE=2"), 1, cached)


def installed_readme(path):
    """The README at path as the package holds it: compressed by debhelper
    when it is more than 4 kB."""
    if os.path.exists(path + ".gz"):
        with gzip.open(path + ".gz", "rb") as f:
            return f.read()
    with open(path, "rb") as f:
        return f.read()


@contextlib.contextmanager
def package_database(test):
    """Holds the machine's package database for the test, which may
    install the package; purges it after, as the test leaves it."""
    if os.geteuid() != 0:
        test.skipTest("installing a package needs root")
    with open(LOCK, "w", encoding="utf-8") as lock:
        # Another tree's run of a test that installs may hold it.
        lock_within(lock, 300)
        status = installed_status()
        if status not in (None, "not-installed", "config-files") and not os.path.exists(MARK):
            test.fail("launcher is installed on this machine (%s); this test installs and "
                      "purges its own: apt-get remove --purge launcher first" % status)
        with open(MARK, "w", encoding="utf-8"):
            pass
        try:
            yield
        finally:
            check_output(APT + ["remove", "--purge", "launcher"], env=apt_environment())
            os.unlink(MARK)


class InstalledPackage(unittest.TestCase, Built):
    """The package's life on this machine: apt-get install, use, purge."""

    def test_installs_runs_and_purges_without_a_trace(self):
        with package_database(self):
            check_output(APT + ["install", "--no-install-recommends", self.deb],
                         env=apt_environment())
            self.assertEqual(installed_status(), "installed")
            listed = check_output(["dpkg-query", "-L", "launcher"]).splitlines()
            self.use_installed()
        # dpkg's own words, read in English whatever the tests' locale.
        proc = run(["dpkg", "-s", "launcher"], env=dict(os.environ, LC_ALL="C"))
        self.assertNotEqual(proc.returncode, 0, proc.stdout)
        self.assertIn("is not installed", proc.stderr)
        for path in (os.path.normpath(path) for path in listed):
            if path == "/":
                continue
            if os.path.isdir(path) and not os.path.islink(path):
                # A folder stays only while another package has it.
                if run(["dpkg-query", "-S", path]).returncode != 0:
                    self.assertFalse(os.path.exists(path), path)
            else:
                self.assertFalse(os.path.lexists(path), path)
        self.assertNotEqual(run(["man", "-w", "launcher"], env=self.man_env()).stdout.strip(),
                            "/usr/share/man/man1/launcher.1.gz")

    def man_env(self):
        # man's own sandbox refuses calls that a library preloaded into
        # every program (faketime's) makes: it is turned off.
        return dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8",
                    PATH="/usr/bin:/bin", MANPATH="/usr/share/man", MAN_DISABLE_SECCOMP="1")

    def use_installed(self):
        target = harness.NativeTarget("/usr/bin/launcher", None)
        with self.subTest("launcher from PATH"):
            ran = harness.run(["launcher", "uname -a"], env=dict(os.environ, PATH="/usr/bin:/bin"))
            self.assertEqual(ran.status, 0, ran.err)
            narration, child = texts.split_output(ran.out.decode())
            self.assertEqual(child, [check_output(["uname", "-a"])])
            self.assertRegex(narration, "^%s$" % texts.text_pattern(texts.NORMAL_RUN))

        for command_line, child_output in (
                ("/bin/echo hello", "hello\n"),
                ('echo "two  spaces" kept', "two  spaces kept\n")):
            with self.subTest(command_line):
                # No controlling terminal: a box would go to standard error.
                result = target.run([command_line])
                self.assertEqual(result.status, 0, result.err)
                self.assertEqual(result.boxes, [])
                # Where the child's line falls among the narration's is the
                # native suite's concern; here it is there once, whole.
                self.assertEqual(result.child, [child_output], result.text)
                _, _, child_pid, _ = texts.ids_of(result.narration)
                self.assertEqual(result.narration, texts.head(result.pid, result.pid)
                                 + texts.started(child_pid, child_pid) + texts.NORMAL_TAIL)
                self.assertNotEqual(child_pid, result.pid)

        with self.subTest("the README's example"):
            package_build.check_readme_example(
                self, installed_readme("/usr/share/doc/launcher/README").decode("ascii"),
                "/usr/bin:/bin")

        with self.subTest("a failed start"):
            result = target.run(["/nonexistent/program"])
            self.assertEqual(result.status, 1)
            self.assertEqual(result.boxes, [target.box(texts.failed(
                texts.CREATE_PROCESS, *target.error("not_found")))])

        with self.subTest("one write per narration line"):
            self.check_one_write_per_line()

        with self.subTest("man launcher"):
            env = self.man_env()
            self.assertEqual(check_output(["man", "-w", "launcher"], env=env).strip(),
                             "/usr/share/man/man1/launcher.1.gz")
            proc = run(["man", "--warnings", "launcher"], env=env)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertEqual(proc.stderr, "")
            text = re.sub(r".\x08", "", proc.stdout)
            for heading in ("SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "SEE ALSO"):
                self.assertRegex(text, r"(?m)^%s$" % heading)
            self.assertRegex(text, r"launcher cmdline")
            self.assertRegex(text, r"launcher %s" % re.escape(VERSION))
            self.assertIn(texts.WAITING, text)
            self.assertIn(target.box(MISSING).strip(), text)

    def check_one_write_per_line(self):
        # The installed binary's narration is the layer's, written one line
        # per write even into a pipe, not the C library's buffered output.
        trace = os.path.join(self.scratch.name, "writes")
        ran = harness.run(["strace", "-f", "-qq", "-s", "512", "-e", "trace=write", "-o", trace,
                           "/usr/bin/launcher", "/bin/echo hello"])
        self.assertEqual(ran.status, 0, ran.err)
        narration, _ = texts.split_output(ran.out.decode())
        launcher_pid, _, _, _ = texts.ids_of(narration)
        with open(trace, encoding="utf-8") as f:
            writes = [match.group(1) for match in (
                re.match(r'^%d\s+write\(1, "(.*)", \d+\) = \d+$' % launcher_pid, line)
                for line in f) if match]
        self.assertEqual(writes, [line.replace("\n", "\\n")
                                  for line in narration.splitlines(keepends=True)])


class Autopkgtest(unittest.TestCase, Built):
    """debian/tests run by autopkgtest on the source package and this .deb,
    on this machine (the null runner installs the package for real)."""

    def test_autopkgtest_passes_on_the_installed_package(self):
        if shutil.which("autopkgtest") is None:
            self.skipTest("autopkgtest is not installed (scripts/install-deps.sh installs it)")
        with package_database(self):
            output = os.path.join(self.scratch.name, "autopkgtest")
            # Its own time limit for the whole run, well inside ours.
            proc = run(["autopkgtest", "--output-dir", output, "--timeout-test=60",
                        self.dsc, self.deb, "--", "null"], env=apt_environment(),
                       timeout=ADT_TIMEOUT)
        log = proc.stdout[-4000:] + proc.stderr[-4000:]
        self.assertEqual(proc.returncode, 0, log)
        with open(os.path.join(output, "summary"), encoding="utf-8") as f:
            summary = f.read().split()
        self.assertEqual(summary, ["installed-launcher", "PASS"], log)
        with open(os.path.join(output, "installed-launcher-stdout"), encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines(), [
                "ok: a real child, its narration and status 0",
                "ok: a missing program, its error line and status 1"])


def lock_within(lock, seconds):
    """Takes the lock on the open file, failing after seconds."""
    def expire(signum, frame):
        raise AssertionError("the package test's lock was held for %d s" % seconds)
    previous = signal.signal(signal.SIGALRM, expire)
    signal.alarm(seconds)
    try:
        fcntl.flock(lock, fcntl.LOCK_EX)
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


def configure(options):
    global SOURCE_DIR, TREE, VERSION, PROCESSOR_FLAGS, ARCH
    SOURCE_DIR, TREE, VERSION = options.source_dir, options.tree, options.version
    PROCESSOR_FLAGS, ARCH = options.processor_flags, options.arch


if __name__ == "__main__":
    harness.main(configure, paths=("--source-dir", "--tree"),
                 values=("--version", "--processor-flags", "--arch"))
