"""The build tree's launcher, which `cmake --install` installs, is hardened
as the Debian package's is (the native preset's LAUNCHER_HARDEN): each line
of hardening-check that the package passes, and the compiler options that
hardening-check cannot see, in its debug information.

Run: test_hardening.py --launcher build/native/launcher
                       --processor-flags="-fstack-clash-protection -fcf-protection"
"""

import os
import shutil
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import launcher_harness as harness  # noqa: E402  (found through the path above)
import package_build  # noqa: E402

LAUNCHER = None


class HardenedBuildTree(unittest.TestCase):

    def test_hardening_check_passes_as_for_the_package(self):
        if shutil.which("hardening-check") is None:
            self.skipTest("hardening-check is not installed (devscripts)")
        lines, output = package_build.hardening(LAUNCHER)
        for check in package_build.HARDENED:
            with self.subTest(check):
                self.assertRegex(lines.get(check, ""), r"^yes\b", output)
        self.assertRegex(lines.get("Stack clash protection", ""), package_build.STACK_CLASH)

    def test_compiled_with_the_packages_options(self):
        producers = package_build.producers(LAUNCHER)
        self.assertTrue(producers, "no debug information in %s" % LAUNCHER)
        for producer in producers:
            for option in package_build.hardening_options(PROCESSOR_FLAGS):
                self.assertIn(option, producer)


def configure(options):
    global LAUNCHER, PROCESSOR_FLAGS
    LAUNCHER, PROCESSOR_FLAGS = options.launcher, options.processor_flags


if __name__ == "__main__":
    harness.main(configure, paths=("--launcher",), values=("--processor-flags",))
