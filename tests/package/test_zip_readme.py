"""The zip's README.txt, tried as a Windows user reads it: each of its
example lines as printed.

- The Command Prompt lines, typed at Wine's cmd prompt in the launcher's
  folder: each starts its child with the arguments that the README says
  (a program of C:\\Program Files that tells how it was started, ipconfig,
  a batch file), the &, ^& and %NAME% of them included, and the run ends
  with status 0.
- The PowerShell lines: each marked with the versions it is for, the
  command line that each of those versions hands CreateProcess derived by
  its documented rules (windows_shells.py) and shown to give launcher.exe
  the one argument it expects, and in the other version to give it more
  than one; then that exact command line started under Wine, which must
  start the intended child with the intended arguments.
- The manual page's WINDOWS section gives the same lines.

Run: test_zip_readme.py --readme build/win32/windows-docs/README.txt
       --manual docs/launcher.1 --launcher build/win32/launcher.exe
       --print-command-line print_command_line.exe
       --run-command-line run_command_line.exe
     (WINEPREFIX: a prefix made by tests/wine/wine_prefix.sh)
"""

import os
import re
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import launcher_harness as harness  # noqa: E402  (found through the path above)
import launcher_texts as texts  # noqa: E402
import windows_shells as shells  # noqa: E402

OPTIONS = None
TIMEOUT = 120
PROGRAM = "C:\\Program Files\\app\\app.exe"
SYSTEM = "C:\\windows\\system32"

# The README's Command Prompt lines and what each must start: the fixture
# program of C:\Program Files with these arguments after its name (PROFILE
# standing for the user's profile folder as cmd expands it), ipconfig, or
# the batch file build.bat in the launcher's folder.
PROFILE = object()
COMMAND_PROMPT_LINES = [
    ("ipconfig", r'launcher.exe "C:\WINDOWS\system32\ipconfig /all"', "ipconfig"),
    ("path with spaces", r'launcher.exe "\"C:\Program Files\app\app.exe\" /x"', ["/x"]),
    ("ampersand", r'launcher.exe "\"C:\Program Files\app\app.exe\" \"Tom ^& Jerry\""',
     ["Tom & Jerry"]),
    ("percent", r'launcher.exe "\"C:\Program Files\app\app.exe\" \"%USERPROFILE%\Documents\""',
     [(PROFILE, "\\Documents")]),
    ("batch file", r'launcher.exe "build.bat \"x y\" z&echo done"', "batch"),
]
# The batch file: its two arguments, as cmd hands them to it.
BATCH = "@echo off\r\necho batch [%1] [%2]\r\n"

# The README's PowerShell lines, the child command line each must give
# launcher.exe, and the child's arguments.
POWERSHELL_LINES = [
    ("ipconfig", r'.\launcher.exe "C:\WINDOWS\system32\ipconfig /all"',
     r"C:\WINDOWS\system32\ipconfig /all", "ipconfig"),
    ("stop-parsing token", r'.\launcher.exe --% "\"C:\Program Files\app\app.exe\" /x"',
     r'"C:\Program Files\app\app.exe" /x', ["/x"]),
    ("single quotes", r""".\launcher.exe '"C:\Program Files\app\app.exe" /x'""",
     r'"C:\Program Files\app\app.exe" /x', ["/x"]),
    ("through cmd", r"""cmd /c 'launcher.exe "\"C:\Program Files\app\app.exe\" /x"'""",
     r'"C:\Program Files\app\app.exe" /x', ["/x"]),
]
# The lines of the PowerShell section that start nothing.
POWERSHELL_OTHER_LINES = ["$LASTEXITCODE"]


def windows_text(hex_line):
    """A line of UTF-16 code units in hexadecimal back as text."""
    return "".join(chr(int(hex_line[i:i + 4], 16)) for i in range(0, len(hex_line), 4))


def readme_text():
    with open(OPTIONS.readme, encoding="ascii") as f:
        return f.read().replace("\r\n", "\n")


def section(text, title):
    """The text of the README's section under that title."""
    match = re.search(r"(?ms)^%s\n-+\n(.*?)(?=^\S[^\n]*\n-+\n|\Z)" % re.escape(title), text)
    if match is None:
        raise AssertionError("README.txt has no section " + title)
    return match.group(1)


def blocks(text):
    """The indented example blocks of a text, each with the paragraph just
    before it: [(paragraph, [line...])]."""
    found = []
    paragraph = []
    previous = []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        if lines[i].startswith("    "):
            block = []
            while i < len(lines) and lines[i].startswith("    "):
                block.append(lines[i].strip())
                i += 1
            found.append((" ".join(paragraph or previous), block))
            paragraph = previous = []
        elif lines[i].strip():
            paragraph.append(lines[i].strip())
            i += 1
        else:
            previous = paragraph or previous
            paragraph = []
            i += 1
    return found


def command_prompt_lines(text):
    """The README's Command Prompt example lines, a prompt before one
    taken off; the usage's pattern is none, and neither are the PowerShell
    section's lines, the table of the two launchers or the list of files."""
    for title in ("PowerShell", "Which launcher.exe", "Files"):
        text = text.replace(section(text, title), "\n")
    lines = []
    for _, block in blocks(text):
        for line in block:
            command = re.sub(r"^\S+> ", "", line)
            if command.startswith("launcher.exe ") and command != 'launcher.exe "COMMAND LINE"':
                lines.append(command)
    return lines


def versions_named(paragraph):
    """The PowerShell versions a paragraph says a line is for."""
    if re.search(r"\b(every|either) version\b", paragraph, re.I):
        return set(shells.VERSIONS)
    return {version for version in shells.VERSIONS if version in paragraph}


def manual_windows_lines():
    """The example lines of the manual page's WINDOWS section, as they
    read, each with the text of the paragraph before its example:
    [(paragraph, line)]."""
    with open(OPTIONS.manual, encoding="utf-8") as f:
        page = f.read()
    windows = re.search(r"(?ms)^\.SH WINDOWS\n(.*?)(?=^\.SH )", page).group(1)
    lines = []
    paragraph = []
    previous = []
    example = None
    for line in windows.split("\n"):
        if line == ".nf":
            example = []
        elif line == ".fi":
            label = unescape_roff(" ".join(paragraph or previous))
            lines += [(label, example_line) for example_line in example]
            example = None
            paragraph = previous = []
        elif example is not None:
            example.append(unescape_roff(line))
        elif line.startswith(".PP"):
            previous = paragraph or previous
            paragraph = []
        elif line and not line.startswith("."):
            paragraph.append(line)
    return lines


def unescape_roff(text):
    for escape, char in (("\\&", ""), ("\\e", "\\"), ("\\-", "-"), ('\\(dq', '"')):
        text = text.replace(escape, char)
    return re.sub(r"\\f[BIRP]", "", text)


# Microsoft's own examples of each rule, to which windows_shells.py is held:
# (version, line, the arguments the program gets after its name, or the
# text after its name on the command line). MICROSOFT_DIR is what
# about_Parsing's TestExe receives in each of its examples: "The output is
# the same for all examples".
MICROSOFT_DIR = '"C:\\Program Files (x86)\\Microsoft\\"'
DOCUMENTED_POWERSHELL_EXAMPLES = [
    # about_Parsing 5.1, "Passing arguments that contain quote characters".
    (shells.PS_51, r'TestExe -echoargs """""C:\Program Files (x86)\Microsoft\\"""""',
     ["-echoargs", MICROSOFT_DIR]),
    (shells.PS_51, r'TestExe -echoargs --% ""\""C:\Program Files (x86)\Microsoft\\""',
     ["-echoargs", MICROSOFT_DIR]),
    (shells.PS_51, r'TestExe -echoargs --% """C:\Program Files (x86)\Microsoft\\""',
     ["-echoargs", MICROSOFT_DIR]),
    (shells.PS_51, r'TestExe -echoargs --% """%ProgramFiles(x86)%\Microsoft\\""',
     ["-echoargs", MICROSOFT_DIR]),
    # about_Parsing, "The stop-parsing token": "PowerShell sends the
    # following command string to the icacls.exe program".
    (shells.PS_51, r"icacls X:\VMS --% /grant Dom\HVAdmin:(CI)(OI)F",
     r"X:\VMS /grant Dom\HVAdmin:(CI)(OI)F"),
    # about_Parsing 7.4: the Windows and Standard modes, then what the
    # Legacy mode needs "To get the same results".
    (shells.PS_73, r"""TestExe -echoargs '"C:\Program Files (x86)\Microsoft\"'""",
     ["-echoargs", MICROSOFT_DIR]),
    (shells.PS_73, r"""TestExe -echoargs 'c" "d' e" "f""", ["-echoargs", 'c" "d', "e f"]),
    (shells.PS_73, "TestExe -echoargs '' a b ''", ["-echoargs", "", "a", "b", ""]),
    (shells.PS_51, r'TestExe -echoargs "\""C:\Program Files (x86)\Microsoft\\"""',
     ["-echoargs", MICROSOFT_DIR]),
    (shells.PS_51, r'TestExe -echoargs --% ""\""C:\Program Files (x86)\Microsoft\\"\"""',
     ["-echoargs", MICROSOFT_DIR]),
    # cmd.exe keeps the Legacy passing in the Windows mode (about_Parsing
    # 7.4: "cmd /c --% echo "a|b"" prints "a|b").
    (shells.PS_73, 'cmd /c --% echo "a|b"', '/c echo "a|b"'),
    # The PowerShell project's report of --% since 7.3.0 (#15261): "command
    # line find /v "\"\"" is passed behind the scenes".
    (shells.PS_73, 'find --% /v ""', r'/v "\"\""'),
]
# "Parsing C++ command-line arguments", "Results of parsing command lines"
# (and its older edition's row with "\\"), after a program name.
DOCUMENTED_SPLITS = [
    ('"abc" d e', ["abc", "d", "e"]),
    (r'"ab\"c" "\\" d', ['ab"c', "\\", "d"]),
    (r'a\\b d"e f"g h', [r"a\\b", "de fg", "h"]),
    (r'a\\\"b c d', [r'a\"b', "c", "d"]),
    (r'a\\\\"b c" d e', [r"a\\b c", "d", "e"]),
    ('a"b"" c d', ['ab" c d']),
]
DOCUMENTED_PROGRAMS = {"TestExe": r"C:\tools\TestExe.exe", "icacls": SYSTEM + r"\icacls.exe",
                       "find": SYSTEM + r"\find.exe", "cmd": SYSTEM + r"\cmd.exe"}


class Rules(unittest.TestCase):
    """The shells' rules give what Microsoft's pages say of their own
    examples."""

    def test_powershell_examples(self):
        for version, line, expected in DOCUMENTED_POWERSHELL_EXAMPLES:
            with self.subTest(version=version, line=line):
                command_line = shells.powershell_command_line(
                    version, line, DOCUMENTED_PROGRAMS.get,
                    {"ProgramFiles(x86)": "C:\\Program Files (x86)"})
                if isinstance(expected, str):
                    self.assertEqual(command_line.split('" ', 1)[1], expected)
                else:
                    self.assertEqual(shells.split_c_runtime(command_line)[1:], expected,
                                     command_line)

    def test_c_runtime_examples(self):
        for line, expected in DOCUMENTED_SPLITS:
            with self.subTest(line):
                self.assertEqual(shells.split_c_runtime("prog " + line), ["prog"] + expected)

    def test_program_name_takes_no_escape_and_may_be_empty(self):
        # argv[0]: "The double quote marks aren't included", "The later
        # rules in this list don't apply"; it ends at the first blank.
        self.assertEqual(shells.split_c_runtime(r'"C:\a b\"x y'), ["C:\\a b\\x", "y"])
        self.assertEqual(shells.split_c_runtime("  aa  bb  "), ["", "aa", "bb"])


class Folder:
    """A folder of drive C: with launcher.exe, build.bat and, at
    C:\\Program Files\\app\\app.exe, a program that tells how it was
    started (print_command_line.exe)."""

    def __init__(self):
        self.drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
        program = os.path.join(self.drive_c, *PROGRAM[3:].split("\\"))
        os.makedirs(os.path.dirname(program), exist_ok=True)
        # Other tests of the prefix may be running it: the new copy takes
        # the name whole.
        shutil.copyfile(OPTIONS.print_command_line, program + ".new-%d" % os.getpid())
        os.replace(program + ".new-%d" % os.getpid(), program)
        self.scratch = tempfile.TemporaryDirectory(dir=self.drive_c, prefix="readme-")
        self.unix = self.scratch.name
        self.windows = "C:\\" + os.path.basename(self.unix)
        shutil.copyfile(OPTIONS.launcher, os.path.join(self.unix, "launcher.exe"))
        with open(os.path.join(self.unix, "build.bat"), "w", encoding="ascii", newline="") as f:
            f.write(BATCH)

    def resolve(self, command):
        """The program PowerShell starts for a command of the lines here."""
        return {".\\launcher.exe": self.windows + "\\launcher.exe",
                "cmd": SYSTEM + "\\cmd.exe"}[command]

    def cleanup(self):
        self.scratch.cleanup()


def child_report(err):
    """What print_command_line.exe told on standard error: its command line
    and its arguments after its own name; None when it told nothing."""
    lines = err.replace("\r\n", "\n").split("\n")
    for i, line in enumerate(lines):
        if line in ("32", "64") and i + 2 < len(lines) and lines[i + 2].isdigit():
            count = int(lines[i + 2])
            args = [windows_text(hex_line) for hex_line in lines[i + 3:i + 3 + count]]
            return windows_text(lines[i + 1]), args[1:]
    return None


class ExampleRuns(unittest.TestCase):
    """What a run of an example must show: the whole narration of a normal
    run, then what the child of that kind printed."""

    @classmethod
    def setUpClass(cls):
        cls.folder = Folder()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def assert_started(self, out, err, child, profile=None):
        self.assertIn(texts.WAITING, out, out + err)
        self.assertIn(texts.THREAD_CLOSED.rstrip("\n"), out, out + err)
        if child == "ipconfig":
            # A line ipconfig prints only for /all.
            self.assertIn("Node type", out)
        elif child == "batch":
            self.assertRegex(out, r'(?m)^batch \["x y"\] \[z\]$')
            self.assertRegex(out, r"(?m)^done$")
        else:
            report = child_report(err)
            self.assertIsNotNone(report, out + err)
            expected = ["".join(profile if piece is PROFILE else piece for piece in arg)
                        if isinstance(arg, tuple) else arg for arg in child]
            self.assertEqual(report[1], expected, out + err)


class CommandPrompt(ExampleRuns):
    """Each Command Prompt line of the README, typed at Wine's cmd prompt in
    the launcher's folder."""

    def test_every_example_line_is_tested(self):
        self.assertEqual(sorted(command_prompt_lines(readme_text())),
                         sorted(line for _, line, _ in COMMAND_PROMPT_LINES))

    def check_line(self, case):
        _, line, child = case
        self.assertIn(line, command_prompt_lines(readme_text()))
        out, err = self.type_at_prompt(
            "cd /d %s\necho profile=%%USERPROFILE%%\n%s\necho status %%ERRORLEVEL%%\nexit\n" % (
                self.folder.windows, line))
        self.assertRegex(out, r"(?m)status 0$", out + err)
        profile = re.search(r"(?m)profile=(.*)$", out).group(1)
        self.assertNotIn("%", profile)
        self.assert_started(out, err, child, profile)

    def test_percent_doubled_in_a_batch_file(self):
        # README.txt: "In a batch file, write each % that the child should
        # get as %%."
        with open(os.path.join(self.folder.unix, "percent.bat"), "w", encoding="ascii",
                  newline="\r\n") as f:
            f.write('@echo off\ncd /d %s\nlauncher.exe "\\"%s\\" 100%%%% \\"%%%%USERPROFILE%%%%\\""'
                    "\necho status %%ERRORLEVEL%%\n" % (self.folder.windows, PROGRAM))
        ran = harness.run(["wine", "cmd", "/c", self.folder.windows + "\\percent.bat"],
                          deadline_s=TIMEOUT)
        out = ran.out.decode("ascii", "replace").replace("\r\n", "\n")
        err = ran.err.decode("ascii", "replace")
        self.assertRegex(out, r"(?m)^status 0$", out + err)
        self.assert_started(out, err, ["100%", "%USERPROFILE%"])

    def type_at_prompt(self, typed):
        """Wine's cmd reading these lines as if typed at its prompt; its
        standard output and error."""
        with tempfile.TemporaryFile() as typing:
            typing.write(typed.encode("ascii"))
            typing.seek(0)
            ran = harness.run(["wine", "cmd"], deadline_s=TIMEOUT, stdin=typing)
        return (ran.out.decode("ascii", "replace").replace("\r\n", "\n"),
                ran.err.decode("ascii", "replace"))


harness.case_tests(CommandPrompt, COMMAND_PROMPT_LINES, lambda case: "line, " + case[0],
                   CommandPrompt.check_line)


class PowerShell(ExampleRuns):
    """Each PowerShell line of the README: the command line each version it
    is marked for hands CreateProcess, by that version's rules, and that
    command line run under Wine."""

    def marked(self):
        """{line: versions} of the README's PowerShell section."""
        found = {}
        for paragraph, block in blocks(section(readme_text(), "PowerShell")):
            for line in block:
                found[line] = versions_named(paragraph)
        return found

    def test_every_line_is_tested_and_marked_with_its_versions(self):
        marked = self.marked()
        self.assertEqual(sorted(marked), sorted([line for _, line, _, _ in POWERSHELL_LINES]
                                                + POWERSHELL_OTHER_LINES))
        for line in marked:
            if line not in POWERSHELL_OTHER_LINES:
                with self.subTest(line):
                    self.assertTrue(marked[line], "no version named before " + line)

    def test_manual_page_gives_the_same_lines(self):
        lines = manual_windows_lines()
        readme = {line for _, line, _, _ in POWERSHELL_LINES}
        prompt = {line for _, line, _ in COMMAND_PROMPT_LINES}
        powershell = [(label, line) for label, line in lines
                      if line.startswith((".\\", "cmd /c "))]
        for label, line in lines:
            with self.subTest(line):
                self.assertIn(line, readme | prompt)
        # A line for each version, and one for both.
        marked = self.marked()
        self.assertEqual({line for _, line in powershell},
                         {line for line in marked if "Program Files" in line})
        for label, line in powershell:
            with self.subTest(line):
                self.assertEqual(versions_named(label), marked[line], label)

    def launcher_arguments(self, command_line):
        """The arguments launcher.exe gets from the command line PowerShell
        hands CreateProcess, through cmd.exe where that is the program."""
        argv = shells.split_c_runtime(command_line)
        if not argv[0].lower().endswith("\\cmd.exe"):
            return argv[1:]
        # cmd.exe runs a Command Prompt line: one of the README's, tested
        # above, which without cmd's own characters reaches launcher.exe
        # as it is.
        prompt_line = shells.cmd_c_line(command_line)
        self.assertIn(prompt_line, command_prompt_lines(readme_text()))
        self.assertNotRegex(prompt_line, r"[\^&|<>%]")
        return shells.split_c_runtime(prompt_line)[1:]

    def check_line(self, case):
        _, line, child_command_line, child = case
        versions = self.marked().get(line)
        self.assertTrue(versions, line)
        for version in shells.VERSIONS:
            command_line = shells.powershell_command_line(version, line, self.folder.resolve)
            with self.subTest(version, command_line=command_line):
                arguments = self.launcher_arguments(command_line)
                if version not in versions:
                    # Marked for the other version: in this one launcher.exe
                    # gets more than its one argument.
                    self.assertGreater(len(arguments), 1)
                    continue
                self.assertEqual(arguments, [child_command_line])
                ran = harness.run(["wine", OPTIONS.run_command_line, self.folder.windows,
                                   "".join("%04X" % ord(c) for c in command_line)],
                                  deadline_s=TIMEOUT)
                out = ran.out.decode("ascii", "replace").replace("\r\n", "\n")
                err = ran.err.decode("ascii", "replace")
                self.assertEqual(ran.status, 0, out + err)
                self.assert_started(out, err, child)


harness.case_tests(PowerShell, POWERSHELL_LINES, lambda case: "line, " + case[0],
                   PowerShell.check_line)


def configure(options):
    global OPTIONS
    OPTIONS = options


if __name__ == "__main__":
    harness.main(configure, paths=("--readme", "--manual", "--launcher", "--print-command-line",
                                   "--run-command-line"))
