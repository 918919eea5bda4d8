"""The Debian package of the current build: made with cpack into a scratch
directory, unpacked into a scratch root with dpkg -x (the machine is not
touched), then the installed launcher is run on real children and the
installed manual page is rendered.

Run: test_package.py --build-dir build/native --cpack cpack
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

BUILD_DIR = None
CPACK = None
TIMEOUT = 120  # seconds for any one step; the launcher waits forever by design

NARRATION = (r"Parent process ID: (\d+)\n"
             r"Parent thread ID: \1\n"
             r"Starting child process\.\.\.\n"
             r"CreateProcess\(\) - child process was created successfully!\n"
             r"Child process ID: (\d+)\n"
             r"Child thread ID: \2\n"
             r"Waiting the child process exits\.\.\.\n"
             r"The WaitForSingleObject\(\) return value is 0X00000000\n"
             r"Closing the process and thread handles\.\.\.\n"
             r"pi\.hProcess handle was closed\.\.\.\n"
             r"pi\.hThread handle was closed\.\.\.\n")


def check_output(argv, **kwargs):
    return subprocess.run(argv, check=True, capture_output=True, text=True, timeout=TIMEOUT,
                          **kwargs).stdout


class DebianPackage(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="launcher-package-")
        out = os.path.join(cls.scratch.name, "out")
        check_output([CPACK, "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
                      "-B", out])
        debs = [name for name in os.listdir(out) if name.endswith(".deb")]
        if len(debs) != 1:
            raise AssertionError("cpack made %r, not one .deb" % debs)
        cls.deb = os.path.join(out, debs[0])
        cls.root = os.path.join(cls.scratch.name, "root")
        check_output(["dpkg-deb", "-x", cls.deb, cls.root])
        cls.launcher = os.path.join(cls.root, "usr", "bin", "launcher")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def run_installed(self, command_line):
        # No controlling terminal: a message box goes to standard error.
        return subprocess.run([self.launcher, command_line], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=TIMEOUT,
                              start_new_session=True)

    def test_control_fields(self):
        fields = {}
        for name in ("Package", "Version", "Architecture", "Maintainer", "Section", "Depends",
                     "Description"):
            fields[name] = check_output(["dpkg-deb", "--field", self.deb, name]).strip()
        self.assertEqual(fields["Package"], "launcher")
        self.assertEqual(fields["Section"], "utils")
        self.assertEqual(fields["Architecture"],
                         check_output(["dpkg", "--print-architecture"]).strip())
        self.assertRegex(fields["Version"], r"^\d+\.\d+\.\d+$")
        self.assertRegex(fields["Maintainer"], r"^.+ <[^>]+@[^>]+>$")
        self.assertRegex(fields["Depends"], r"(^|, )libc6 \(>= [\d.]+\)")
        self.assertTrue(fields["Description"].strip())

    def test_installs_only_the_launcher_and_its_manual_page(self):
        listing = check_output(["dpkg-deb", "--contents", self.deb])
        files = sorted(line.split()[-1] for line in listing.splitlines()
                       if line.startswith("-"))
        self.assertEqual(files, ["./usr/bin/launcher", "./usr/share/man/man1/launcher.1.gz"])

    def test_installed_launcher_runs_a_real_child(self):
        for command_line, child_output in (
                ("/bin/echo hello", "hello\n"),
                ('echo "two  spaces" kept', "two  spaces kept\n")):
            with self.subTest(command_line):
                proc = self.run_installed(command_line)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stderr, "")
                # Redirected, the narration is flushed at exit: the child's line comes first.
                self.assertTrue(proc.stdout.startswith(child_output), proc.stdout)
                narration = proc.stdout[len(child_output):]
                match = re.fullmatch(NARRATION, narration)
                self.assertIsNotNone(match, narration)
                self.assertNotEqual(match.group(1), match.group(2))

    def test_installed_launcher_reports_a_failed_start(self):
        proc = self.run_installed("/nonexistent/program")
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stderr,
                         "Error: CreateProcess() failed with error 2: No such file or directory\n")

    def test_manual_page_renders(self):
        page = os.path.join(self.root, "usr", "share", "man", "man1", "launcher.1.gz")
        env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C.UTF-8")
        proc = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                              timeout=TIMEOUT, env=env, stdin=subprocess.DEVNULL)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, "")
        text = re.sub(r".\x08", "", proc.stdout)
        for heading in ("SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "SEE ALSO"):
            self.assertRegex(text, r"(?m)^%s$" % heading)
        self.assertRegex(text, r"launcher cmdline")
        self.assertIn("Waiting the child process exits...", text)
        self.assertIn("Error: CreateProcess() failed with error 2", text)


def main():
    global BUILD_DIR, CPACK
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--cpack", default="cpack")
    args, rest = parser.parse_known_args()
    BUILD_DIR = os.path.abspath(args.build_dir)
    CPACK = args.cpack
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
