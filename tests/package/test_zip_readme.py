"""The zip's README.txt, tried as a Windows user reads it: its Command
Prompt line for a program path with spaces, copied out of the README as
printed, runs in Wine's cmd from the launcher's folder. The launcher must
start C:\\Program Files\\app\\app.exe (a program that prints the arguments it
was given) with the one argument /x, and the run's exit status is 0.

Run: test_zip_readme.py --readme build/win32/windows-docs/README.txt
                        --launcher build/win32/launcher.exe --print-args print_args.exe
     (WINEPREFIX: a prefix made by tests/wine/wine_prefix.sh)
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
import launcher_texts as texts  # noqa: E402

OPTIONS = None
TIMEOUT = 120
PROGRAM = "C:\\Program Files\\app\\app.exe"


def windows_text(hex_line):
    """print_args' line of UTF-16 code units back as text."""
    return "".join(chr(int(hex_line[i:i + 4], 16)) for i in range(0, len(hex_line), 4))


class ReadmeCommandPrompt(unittest.TestCase):

    def test_quoted_path_with_spaces_runs_as_printed(self):
        with open(OPTIONS.readme, encoding="ascii") as f:
            readme = f.read()
        lines = [line.strip() for line in readme.splitlines()
                 if line.strip().startswith("launcher.exe ") and "Program Files" in line]
        self.assertEqual(len(lines), 1, lines)
        command = lines[0]
        drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        program = os.path.join(drive_c, *PROGRAM[3:].split("\\"))
        os.makedirs(os.path.dirname(program), exist_ok=True)
        shutil.copyfile(OPTIONS.print_args, program)
        with tempfile.TemporaryDirectory(dir=drive_c, prefix="readme-") as folder:
            shutil.copyfile(OPTIONS.launcher, os.path.join(folder, "launcher.exe"))
            windows_folder = "C:\\" + os.path.basename(folder)
            with open(os.path.join(folder, "try.bat"), "w", encoding="ascii", newline="\r\n") as f:
                f.write("@echo off\ncd /d %s\n%s\necho status %%ERRORLEVEL%%\n" % (
                    windows_folder, command))
            proc = subprocess.run(["wine", "cmd", "/c", windows_folder + "\\try.bat"],
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT,
                                  check=False)
        out = proc.stdout.decode("ascii", "replace").replace("\r\n", "\n")
        self.assertEqual(proc.returncode, 0, out + proc.stderr.decode("ascii", "replace"))
        self.assertIn(texts.WAITING, out)
        self.assertRegex(out, r"(?m)^status 0$")
        # The child's lines: its argument count, then each argument.
        child = re.search(r"(?m)^(\d+)\n((?:[0-9A-F]+\n)+)", out)
        self.assertIsNotNone(child, out)
        arguments = [windows_text(line) for line in child.group(2).split()]
        self.assertEqual(int(child.group(1)), len(arguments))
        self.assertEqual(arguments, [PROGRAM, "/x"], out)


def configure(options):
    global OPTIONS
    OPTIONS = options


if __name__ == "__main__":
    harness.main(configure, paths=("--readme", "--launcher", "--print-args"))
