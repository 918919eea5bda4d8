"""The README's command for the Debian package without its tests, run as
printed on a machine without python3 and strace: a copy of the tree, TREE,
a PATH without them (nor MinGW-w64 or Wine), and a package database that
lacks both, which dpkg-buildpackage's check of the build dependencies
reads (its --admindir, added by a dpkg-buildpackage of that PATH). The
command must make the package; DEB_BUILD_OPTIONS=nocheck alone, which
skips the tests but still asks for both, must be refused by that check.

Run: test_nocheck.py --source-dir . --tree TREE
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
TIMEOUT = 120  # seconds for the check of the build dependencies
# The packages the tests need and the build without them does not.
TEST_TOOLS = ("python3", "strace")


def readme_nocheck_command():
    """The README's command that builds the package without the tests."""
    with open(os.path.join(OPTIONS.source_dir, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    commands = re.findall(r"`([^`]*nocheck[^`]*scripts/package\.sh[^`]*)`", readme)
    if len(commands) != 1:
        raise AssertionError("README.md gives %d commands with nocheck: %s" % (
            len(commands), commands))
    return commands[0]


def database_without(folder, packages):
    """A copy of dpkg's database (its status file, which is what the check
    of the build dependencies reads) in which these packages were never
    installed."""
    os.makedirs(folder)
    with open("/var/lib/dpkg/status", encoding="utf-8") as f:
        stanzas = f.read().split("\n\n")
    kept = [stanza for stanza in stanzas
            if not re.match(r"Package: (%s)\n" % "|".join(map(re.escape, packages)), stanza)]
    with open(os.path.join(folder, "status"), "w", encoding="utf-8") as f:
        f.write("\n\n".join(kept))
    return folder


class WithoutTheTestTools(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="launcher-nocheck-")
        cls.admindir = database_without(os.path.join(cls.scratch.name, "dpkg"), TEST_TOOLS)
        bin_dir = package_build.path_without_windows_tools(os.path.join(cls.scratch.name, "bin"))
        for name in os.listdir(bin_dir):
            if name.startswith("python") or name == "strace":
                os.unlink(os.path.join(bin_dir, name))
        # dpkg-buildpackage reads that database in place of the machine's.
        wrapper = os.path.join(bin_dir, "dpkg-buildpackage")
        real = os.path.realpath(wrapper)
        os.unlink(wrapper)
        with open(wrapper, "w", encoding="utf-8") as f:
            f.write('#!/bin/sh\nexec %s --admindir=%s "$@"\n' % (real, cls.admindir))
        os.chmod(wrapper, 0o755)
        cls.env = {name: value for name, value in os.environ.items()
                   if not name.startswith("DEB_")}
        cls.env["PATH"] = bin_dir

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_the_test_tools_are_missing(self):
        for tool in TEST_TOOLS:
            with self.subTest(tool):
                self.assertIsNone(shutil.which(tool, path=self.env["PATH"]))
                proc = subprocess.run(["dpkg-query", "--admindir=" + self.admindir, "-W",
                                       "-f", "${db:Status-Status}", tool],
                                      capture_output=True, text=True, timeout=TIMEOUT,
                                      check=False)
                self.assertNotEqual(proc.stdout, "installed", proc.stderr)

    def test_nocheck_option_alone_still_asks_for_them(self):
        proc = subprocess.run(["dpkg-checkbuilddeps", "--admindir=" + self.admindir],
                              cwd=OPTIONS.source_dir,
                              env=dict(self.env, DEB_BUILD_OPTIONS="nocheck"),
                              capture_output=True, text=True, timeout=TIMEOUT, check=False)
        self.assertNotEqual(proc.returncode, 0, proc.stdout)
        for tool in TEST_TOOLS:
            self.assertIn(tool, proc.stderr)

    def test_readme_command_makes_the_package(self):
        command = readme_nocheck_command()
        shutil.rmtree(OPTIONS.tree, ignore_errors=True)
        package_build.copy_tree(OPTIONS.source_dir, OPTIONS.tree)
        proc = subprocess.run(["sh", "-c", command], cwd=OPTIONS.tree, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=package_build.BUILD_TIMEOUT, check=False)
        self.assertEqual(proc.returncode, 0, command + "\n" + proc.stdout[-3000:]
                         + proc.stderr[-3000:])
        _, listed = package_build.listed_release(proc.stdout)
        self.assertTrue([path for path in listed if re.search(r"/launcher_[^/]*\.deb$", path)],
                        proc.stdout[-3000:])


def configure(options):
    global OPTIONS
    OPTIONS = options


if __name__ == "__main__":
    harness.main(configure, paths=("--source-dir", "--tree"))
