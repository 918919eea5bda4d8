"""scripts/package.sh without an argument on a machine with only the
Debian build tools: a copy of the tree under test, TREE, and a PATH without
MinGW-w64, musl, Wine or a cross tool chain. It makes the Debian package
and the source package in build/release/, says that it skipped the zip,
the static tarball and each other processor's package and tarball, and
why, writes SHA256SUMS
over the folder, lists the folder last and exits with status 1. Built with
the package's tests run (DEB_BUILD_OPTIONS empty), its .deb is the same as
the one the debian_package_build test made without them (nocheck).

Run: test_release.py --source-dir . --tree TREE --packaged-tree PACKAGED --version 1.3.0
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import launcher_harness as harness  # noqa: E402  (found through the path above)
import package_build  # noqa: E402

OPTIONS = None


class ReleaseWithoutMinGW(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="launcher-release-")
        shutil.rmtree(OPTIONS.tree, ignore_errors=True)
        package_build.copy_tree(OPTIONS.source_dir, OPTIONS.tree)
        path = package_build.path_without_windows_tools(os.path.join(cls.scratch.name, "bin"))
        env = dict(os.environ, PATH=path, DEB_BUILD_OPTIONS="")
        cls.proc = package_build.run_package(OPTIONS.tree, env=env)
        cls.folder, cls.listed = package_build.listed_release(cls.proc.stdout)
        cls.release = os.path.join(OPTIONS.tree, "build", "release")
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                              check=True).stdout.strip()
        cls.deb = "launcher_%s_%s.deb" % (OPTIONS.version, arch)
        cls.expected = sorted(["SHA256SUMS", cls.deb, "launcher-dbgsym_%s_%s.deb" % (
            OPTIONS.version, arch), "launcher_%s.dsc" % OPTIONS.version,
            "launcher_%s.tar.xz" % OPTIONS.version])

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def log(self):
        return self.proc.stdout[-3000:] + self.proc.stderr[-3000:]

    def test_makes_the_debian_packages_says_what_was_skipped_and_fails(self):
        self.assertEqual(self.proc.returncode, 1, self.log())
        self.assertEqual(sorted(os.listdir(self.release)), self.expected, self.log())
        # "=== ARTIFACT: skipped, REASON", once for each.
        said = {}
        for line in self.proc.stderr.splitlines():
            match = re.match(r"=== (\S+): skipped, (.*)", line)
            if match:
                said.setdefault(match.group(1), []).append(match.group(2))
        reasons = {"zip": "i686-w64-mingw32-g++ not found", "static": "musl-gcc not found"}
        host = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                              check=True).stdout.strip()
        for arch, compiler in package_build.CROSS_COMPILERS.items():
            if arch != host:
                reasons["deb-" + arch] = reasons["static-" + arch] = compiler + " not found"
        self.assertEqual(sorted(said), sorted(reasons), self.log())
        for artifact, reason in reasons.items():
            with self.subTest(artifact):
                self.assertEqual(len(said[artifact]), 1, self.log())
                self.assertIn(reason, said[artifact][0], self.log())
        # The summary: a heading, then each skipped artifact on a line of its
        # own under it, "  ARTIFACT (REASON)".
        summary = self.proc.stderr.split("\nskipped:\n", 1)[-1].splitlines()
        self.assertEqual(sorted(line.split(" (", 1)[0] for line in summary),
                         sorted("  " + artifact for artifact in reasons), self.log())
        self.assertTrue(all(line.endswith(")") for line in summary), self.log())

    def test_lists_the_folder_last(self):
        self.assertEqual(self.folder, os.path.realpath(self.release), self.log())
        self.assertEqual(self.listed, [os.path.join(self.folder, name) for name in self.expected])
        self.assertEqual(self.proc.stdout.splitlines()[-len(self.listed):], self.listed)

    def test_sums_cover_every_artifact_and_check(self):
        with open(os.path.join(self.release, "SHA256SUMS"), encoding="utf-8") as f:
            named = sorted(line.split("  ", 1)[1] for line in f.read().splitlines())
        self.assertEqual(named, [name for name in self.expected if name != "SHA256SUMS"])
        proc = subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=self.release,
                              capture_output=True, text=True, timeout=60, check=False)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)

    def test_the_tests_do_not_change_the_package(self):
        # The log names the tests that dh_auto_test ran.
        with open(os.path.join(OPTIONS.tree, "build", "deb", "build.log"), encoding="utf-8",
                  errors="replace") as f:
            self.assertRegex(f.read(), r"100% tests passed, 0 tests failed out of [1-9]")
        with open(os.path.join(self.release, self.deb), "rb") as f:
            checked = f.read()
        with open(os.path.join(OPTIONS.packaged_tree, "build", "release", self.deb), "rb") as f:
            self.assertEqual(checked, f.read())


def configure(options):
    global OPTIONS
    OPTIONS = options


if __name__ == "__main__":
    harness.main(configure, paths=("--source-dir", "--tree", "--packaged-tree"),
                 values=("--version",))
