"""The build tree's launcher, which `cmake --install` installs, is hardened
as the Debian package's is (the native preset's LAUNCHER_HARDEN): each line
of hardening-check that the package passes, and the compiler options that
hardening-check cannot see, in its debug information; and, as the README
says, compiled for control-flow protection but not marked for it, as no
program linked with this C library's start files is.

Run: test_hardening.py --launcher build/native/launcher
                       --processor-flags="-fstack-clash-protection -fcf-protection"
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

    def test_control_flow_protection_is_compiled_in_but_not_marked(self):
        # What the README says of it: the code is compiled with
        # -fcf-protection, but a program is marked for IBT and shadow
        # stacks only where every object linked in is, and the C library's
        # start files here are not, so neither is the launcher.
        compiler = shutil.which("g++")
        if compiler is None:
            self.skipTest("no g++ here")
        with tempfile.TemporaryDirectory(prefix="launcher-cet-") as work:
            source = os.path.join(work, "empty.cpp")
            with open(source, "w", encoding="ascii") as f:
                f.write("int main() { return 0; }\n")
            obj = os.path.join(work, "empty.o")
            program = os.path.join(work, "empty")
            subprocess.run([compiler, "-fcf-protection", "-c", source, "-o", obj], check=True,
                           timeout=60)
            subprocess.run([compiler, "-fcf-protection", obj, "-o", program], check=True,
                           timeout=60)
            self.assertEqual(cet_features(obj), {"IBT", "SHSTK"})
            self.assertEqual(cet_features(program), set())
        for start_file in ("Scrt1.o", "crti.o"):
            with self.subTest(start_file):
                path = subprocess.run([compiler, "-print-file-name=" + start_file],
                                      capture_output=True, text=True, check=True,
                                      timeout=60).stdout.strip()
                self.assertEqual(cet_features(path), set())
        self.assertEqual(cet_features(LAUNCHER), set())
        if shutil.which("hardening-check") is not None:
            lines, output = package_build.hardening(LAUNCHER)
            self.assertRegex(lines.get("Control flow integrity", ""), r"^no\b", output)

    def test_compiled_with_the_packages_options(self):
        producers = package_build.producers(LAUNCHER)
        self.assertTrue(producers, "no debug information in %s" % LAUNCHER)
        for producer in producers:
            for option in package_build.hardening_options(PROCESSOR_FLAGS):
                self.assertIn(option, producer)


def cet_features(path):
    """The x86 control-flow features an ELF file's GNU property note marks
    it with (IBT, SHSTK)."""
    notes = subprocess.run(["readelf", "--notes", "-W", path], capture_output=True, text=True,
                           check=True, timeout=60).stdout
    features = set()
    for marked in re.findall(r"x86 feature: ([A-Z, ]+)", notes):
        features.update(name.strip() for name in marked.split(","))
    return features


def configure(options):
    global LAUNCHER, PROCESSOR_FLAGS
    LAUNCHER, PROCESSOR_FLAGS = options.launcher, options.processor_flags


if __name__ == "__main__":
    harness.main(configure, paths=("--launcher",), values=("--processor-flags",))
