"""End-to-end tests of the Windows launcher under Wine: the cases every
build passes, and the Windows build's own, on the real launcher.exe, a
cross-compiled fixture child, Wine's own C runtime and user32. The message
box is read from Wine's relay trace of user32.MessageBoxW, and the writes to
standard output from its trace of kernel32.WriteFile (the prefix limits the
trace to these two functions); the real modal box and Wine's console are
shown on an X server (Xvfb) of their own prefix's. The same tests run for
the 32-bit launcher in a 32-bit prefix and in a 64-bit one, where it runs
under WoW64, and for the 64-bit launcher in a 64-bit prefix; WINEARCH says
which Windows, the launcher's own header which launcher.

Run: test_wine.py --launcher build/win32/launcher.exe --child build/win32/tests/fixture_child.exe
  --close-in-parent build/win32/tests/wine/close_in_parent.exe
  --version-info build/win32/tests/wine/version_info.exe
  --console-reader build/win32/tests/wine/console_reader.exe
  --error-line-check build/win32/tests/wine/error_line_check.exe
  --objdump i686-w64-mingw32-objdump --version 1.3.0 --license LICENSE
  [--command-line-child64 build/win32/tests/wine/print_command_line64.exe]
with WINEPREFIX naming a prefix made by tests/wine/wine_prefix.sh and WINEARCH
its kind (win32 or win64); the tests on a display (ModalBox, Console) want
one made with its x11 option.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import launcher_cases as cases  # noqa: E402  (the harness is found through the path above)
import launcher_harness as harness  # noqa: E402
import launcher_texts as texts  # noqa: E402

TARGET = None  # the WineTarget of the build under test, made by main()
CLOSE_IN_PARENT = None
VERSION_INFO = None
CONSOLE_READER = None
ERROR_LINE_CHECK = None
OBJDUMP = None
CHILD64 = None  # a 64-bit child that tells how it was started, where one was built
VERSION = None
LICENSE = None
TIMEOUT = harness.TIMEOUT
# The longest command line Windows takes, terminator aside.
MAX_COMMAND_LINE = 32766
MISSING = harness.MISSING
# Wine's code and text for an invalid handle.
INVALID_HANDLE = (6, "Invalid handle.\r\n")
HELD_CHILD = texts.HELD_CHILD


class Prefix(unittest.TestCase):
    """The prefix is the kind of Windows the test names say."""

    def test_prefix_is_the_kind_named(self):
        # A 64-bit Windows keeps its 32-bit system files in SysWOW64; a
        # 32-bit one has none. (The prefix's registry files are written
        # only when its server ends.)
        system = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows")
        self.assertTrue(os.path.isdir(os.path.join(system, "system32")))
        self.assertEqual(os.path.isdir(os.path.join(system, "syswow64")),
                         TARGET.windows_bits == 64)


# What file says a console program of each width is.
PROGRAM_FORMATS = {32: r"^PE32 executable \(console\) Intel 80386",
                   64: r"^PE32\+ executable \(console\) x86-64"}


class Executable(unittest.TestCase):
    """What the file itself is: its format, imports and manifest."""

    def test_console_program_for_its_processor(self):
        described = subprocess.run(["file", "-b", TARGET.launcher], capture_output=True, text=True,
                                   timeout=TIMEOUT, check=True).stdout
        self.assertRegex(described, PROGRAM_FORMATS[TARGET.bits])

    def test_imports_are_the_kernel_and_the_runtime_alone(self):
        # USER32 is loaded when a box is shown: neither an import nor a
        # delayed import. (Where the report's call missed the slot that
        # stands in for the import, USER32 would be an import again.)
        dump = subprocess.run([OBJDUMP, "-p", TARGET.launcher],
                              capture_output=True, text=True, timeout=TIMEOUT, check=True).stdout
        dlls = sorted(name.lower() for name in re.findall(r"DLL Name: (\S+)", dump))
        self.assertEqual(dlls, ["kernel32.dll", "msvcrt.dll"])
        delayed = re.search(r"Entry d ([0-9a-f]+) ([0-9a-f]+) Delay Import Directory", dump)
        self.assertIsNotNone(delayed, dump)
        self.assertEqual([int(field, 16) for field in delayed.groups()], [0, 0])

    def test_no_cxx_terminate_handler(self):
        # Nothing of the launcher can throw: libstdc++'s terminate handler
        # and its demangler, which a noexcept function would link (the
        # executable three times its size), stay out. Their texts, and the
        # C++ runtime's names where symbols are kept.
        with open(TARGET.launcher, "rb") as exe:
            data = exe.read()
        for text in (b"terminate called", b"__cxa_", b"(anonymous namespace)"):
            self.assertNotIn(text, data)

    def test_version_resource(self):
        with open(LICENSE, encoding="utf-8") as f:
            copyright_line = next(line.strip() for line in f if line.startswith("Copyright "))
        ran = harness.run([TARGET.wine, VERSION_INFO, TARGET.path(TARGET.launcher)])
        self.assertEqual(ran.status, 0, ran.err)
        fields = dict(line.split("=", 1) for line in ran.out.decode("utf-8").splitlines())
        numeric = VERSION + ".0" * (3 - VERSION.count("."))
        self.assertEqual(fields, {
            "Signature": "FEEF04BD",
            "FixedFileVersion": numeric,
            "FixedProductVersion": numeric,
            "FileFlags": "0",
            "FileOS": "40004",  # VOS_NT_WINDOWS32
            "FileType": "1",  # VFT_APP
            "Translation": "040904B0",  # US English, UTF-16
            "CompanyName": copyright_line.split(" ", 3)[3],
            "FileDescription": "Console process launcher",
            "FileVersion": VERSION,
            "InternalName": "launcher",
            "LegalCopyright": copyright_line,
            "OriginalFilename": "launcher.exe",
            "ProductName": "launcher",
            "ProductVersion": VERSION,
        })

    def test_manifest_asks_for_the_invokers_level_only(self):
        with open(TARGET.launcher, "rb") as exe:
            data = exe.read()
        self.assertEqual(data.count(b"<assembly"), 1)
        start = data.index(b"<?xml")
        end = data.index(b"</assembly>") + len(b"</assembly>")
        root = ElementTree.fromstring(data[start:end])
        tags = [element.tag.split("}")[1] for element in root.iter()]
        self.assertEqual(tags, ["assembly", "trustInfo", "security", "requestedPrivileges",
                                "requestedExecutionLevel"])
        level = next(e for e in root.iter() if e.tag.endswith("requestedExecutionLevel"))
        self.assertEqual(level.attrib, {"level": "asInvoker", "uiAccess": "false"})


def assert_child_inside_the_run(test, shown, child, newline, trailer=""):
    """shown is a whole normal run's output with newline line ends (and
    trailer after it): the launcher's identifier lines and "Starting child
    process..." first, the wait's result and the closes last, and in
    between the launcher's lines up to the wait, each whole, with the
    child's own lines (child(its pid), with "\n" ends) wherever they fell:
    the child runs beside the launcher."""
    def lines(text):
        return text.replace("\n", newline)

    head, starting, rest = shown.partition(lines(texts.STARTING))
    test.assertRegex(head, "^%s$" % lines(texts.text_pattern(texts.HEAD)), shown)
    before, wait, after = rest.partition(lines(texts.wait_line(0)))
    narration, got = texts.split_output(starting + before)
    _, _, child_pid, child_tid = texts.ids_of(narration)
    test.assertNotIn(None, (child_pid, child_tid), shown)
    test.assertEqual(narration, lines(texts.started(child_pid, child_tid)), shown)
    test.assertEqual([line.replace(newline, "\n") for line in got], child(child_pid), shown)
    test.assertEqual(wait + after, lines(texts.NORMAL_TAIL) + trailer, shown)


class Ends(cases.Ends):
    """The four ends of a run, their narration, boxes and exit statuses;
    each line written as it is printed, in a file or a pipe."""

    def test_child_that_keeps_running_is_awaited(self):
        # The child holds on until its standard input, a pipe of ours, ends.
        # Meanwhile the launcher has written its lines up to the wait, and
        # nothing after them.
        read_end, write_end = os.pipe()
        shown = b""

        def while_running(proc):
            nonlocal write_end, shown
            os.close(read_end)
            shown = harness.read_until(proc.stdout.fileno(), [
                TARGET.lines(texts.WAITING).encode(), TARGET.lines(HELD_CHILD[0]).encode()])
            self.assertIsNone(proc.poll())
            os.close(write_end)
            write_end = None

        try:
            result = TARGET.run([TARGET.quote(TARGET.child) + " wait-stdin"], stdin=read_end,
                                while_running=while_running)
        finally:
            if write_end is not None:
                os.close(write_end)
        assert_child_inside_the_run(self, (shown + result.out).decode(*TARGET.encoding),
                                    lambda pid: HELD_CHILD, TARGET.newline)
        narration, child = texts.split_output(shown.decode(*TARGET.encoding))
        parent_pid, parent_tid, child_pid, child_tid = texts.ids_of(narration)
        self.assertEqual(narration, TARGET.lines(texts.head(parent_pid, parent_tid)
                                                 + texts.started(child_pid, child_tid)))
        self.assertEqual(child, [TARGET.lines(HELD_CHILD[0])])
        self.assertEqual(result.status, 0)

    def test_narration_as_it_happens(self):
        # Each line leaves as it is printed, so the child's line, written
        # while the launcher waits, falls between "Starting child
        # process..." and the wait's result, in a file as in a pipe.
        for name in ("a file", "a pipe"):
            with self.subTest(name):
                args = [TARGET.quote(TARGET.child) + " pid"]
                if name == "a file":
                    with tempfile.TemporaryFile() as log:
                        result = TARGET.run(args, stdout=log)
                        log.seek(0)
                        shown = log.read().decode(*TARGET.encoding)
                else:
                    result = TARGET.run(args)
                    shown = result.text
                assert_child_inside_the_run(self, shown, lambda pid: ["child pid %d\n" % pid],
                                            TARGET.newline)
                self.assertEqual(result.status, 0)

class Output(cases.Output):
    """What the launcher prints always arrives (Wine's relay trace counts
    the writes)."""


def modules_loaded_by(trace, pid):
    """The file names of the modules Wine's +pid,+loaddll trace shows
    loaded in process pid, in lower case."""
    found = re.findall(r'^%04x:[0-9a-f]{4}:trace:loaddll:\S+ Loaded L"([^"]+)"' % pid, trace,
                       re.MULTILINE)
    return [path.replace("\\\\", "\\").rsplit("\\", 1)[-1].lower() for path in found]


class Loading(unittest.TestCase):
    """USER32 is mapped only when a box is shown, and then the box is the
    real user32.MessageBoxW."""

    def test_user32_only_for_a_box(self):
        # (case, command line, whether a box is shown)
        for name, cmdline, box in (
                ("a successful launch", TARGET.quote(TARGET.child) + " exit 0", None),
                ("a failed start", MISSING,
                 texts.failed(texts.CREATE_PROCESS, *TARGET.error("not_found"))),
                ("a failed close of the thread handle", TARGET.quote(CLOSE_IN_PARENT) + " thread",
                 texts.failed(texts.CLOSE_THREAD, *INVALID_HANDLE)),
                ("a failed close of the process handle", TARGET.quote(CLOSE_IN_PARENT) + " process",
                 texts.failed(texts.CLOSE_PROCESS, *INVALID_HANDLE))):
            with self.subTest(name):
                result = TARGET.run([cmdline], debug="+pid,+loaddll,+relay")
                out, trace = result.out, result.trace
                pid = int(re.search(texts.PARENT_PID.encode() + b"\r\n", out).group(1))
                modules = modules_loaded_by(trace, pid)
                # The filter found the launcher's own process.
                self.assertEqual(modules[0], os.path.basename(TARGET.launcher).lower(),
                                 trace[-2000:])
                self.assertIn("msvcrt.dll", modules)
                if box is None:
                    self.assertNotIn("user32.dll", modules)
                    self.assertEqual(result.boxes, [])
                    self.assertEqual(result.status, 0)
                else:
                    self.assertIn("user32.dll", modules)
                    self.assertEqual(result.boxes, [TARGET.box(box)])
                    self.assertNotIn("Unhandled", trace)
                    self.assertEqual(result.status, 1 if name == "a failed start" else 0)
                if "close" in name:
                    # The child did close the launcher's handle to it.
                    self.assertEqual(result.child, ["closed %s\n" % cmdline.split()[-1]], out)


# Boxes that fail to show: (case, command line, the boxes' texts, the
# narration after the child's start, exit status). With the process
# handle closed under it the wait may fail too (0XFFFFFFFF), or end first.
UNSEEN_BOX_CASES = [
    ("a failed start", MISSING,
     [texts.failed(texts.CREATE_PROCESS, *harness.WineTarget.ERRORS["not_found"])], None, 1),
    ("a failed close of the thread handle", "thread",
     [texts.failed(texts.CLOSE_THREAD, *INVALID_HANDLE)],
     [texts.wait_line(0) + texts.CLOSING + texts.PROCESS_CLOSED], 0),
    ("a failed close of the process handle", "process",
     [texts.failed(texts.CLOSE_PROCESS, *INVALID_HANDLE)],
     [texts.wait_line(wait) + texts.CLOSING + texts.THREAD_CLOSED
      for wait in (0, 0xFFFFFFFF)], 0),
]


# The ways a box cannot be shown here, each with what it adds to Wine's DLL
# overrides: without a display Wine's MessageBoxW fails at once (the relay
# trace shows it return -1), as it does for a program without a desktop on
# Windows; with USER32 refused the library cannot be loaded.
UNSEEN_WAYS = [("without a display", ""), ("USER32 refused", ";user32=")]


def overridden(overrides):
    """The environment with these added to Wine's DLL overrides."""
    return dict(os.environ, WINEDLLOVERRIDES=os.environ.get("WINEDLLOVERRIDES", "") + overrides)


class UnseenBox(cases.OnTarget):
    """Where the box cannot be shown, its caption and text go to standard
    error as one line, once for each box; the narration and the exit
    status stay as they are. A test for each way and case."""

    def check_unseen(self, case):
        _, overrides, cmdline, boxes, tail, status = case
        self.assertEqual(os.environ.get("DISPLAY", ""), "")
        if cmdline != MISSING:
            cmdline = TARGET.quote(CLOSE_IN_PARENT) + " " + cmdline
        result = TARGET.run([cmdline], env=overridden(overrides))
        self.assertEqual(result.err, "".join(
            "%s: %s" % (texts.CAPTION, box) for box in boxes).encode(*TARGET.encoding))
        _, _, child_pid, child_tid = texts.ids_of(result.narration)
        if tail is None:
            narrations = [texts.STARTING]
        else:
            narrations = [texts.started(child_pid, child_tid) + end for end in tail]
        self.assertIn(result.narration, [self.head(result) + TARGET.lines(narration)
                                         for narration in narrations])
        self.assertEqual(result.status, status)

    def test_user32_refused_is_never_loaded(self):
        # The override does keep USER32 out: no box is called at all.
        result = TARGET.run([MISSING], debug="+pid,+loaddll,+relay", env=overridden(UNSEEN_WAYS[1][1]))
        pid = int(re.search(texts.PARENT_PID.encode() + b"\r\n", result.out).group(1))
        modules = modules_loaded_by(result.trace, pid)
        self.assertIn("msvcrt.dll", modules)
        self.assertNotIn("user32.dll", modules)
        self.assertEqual(result.boxes, [])

    def test_line_in_a_multibyte_code_page(self):
        # In a Japanese Windows (code page 932, two bytes for most of its
        # characters) the system's text is Japanese: the line holds it
        # whole, in the code page, as the box that could not be shown had
        # it (read from the relay trace).
        env = dict(overridden(UNSEEN_WAYS[0][1]), LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8")
        result = TARGET.run([MISSING], boxes=True, env=env)
        self.assertEqual(len(result.boxes), 1, result.trace[-2000:])
        text, caption, _ = result.boxes[0]
        if text.isascii():
            self.skipTest("Wine gives ja_JP.UTF-8 no text of its own here")
        lines = [line for line in result.err.split(b"\n") if line.startswith(b"Error: ")]
        self.assertEqual(lines, [("%s: %s" % (caption, text)).encode("cp932").rstrip(b"\n")])
        self.assertEqual(result.status, 1)

    def test_long_line_in_a_multibyte_code_page(self):
        # The line's bytes in a code page of two bytes a character (932):
        # 1,500 hiragana letters, more than half the stand-in's units, shown
        # through the launcher's own stand-in (error_line_check.exe) with no
        # display, still leave whole, in one line.
        env = dict(overridden(UNSEEN_WAYS[0][1]), LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8")
        harness.skip_without_locales(self, env)
        result = TARGET.run(["1500"], launcher=ERROR_LINE_CHECK, env=env)
        lines = [line for line in result.err.split(b"\n") if line.startswith(b"Error: ")]
        self.assertEqual(lines, [("Error: " + "\u3042" * 1500 + "\r").encode("cp932")])

    def test_on_a_console(self):
        # Standard error a console (Wine's, drawn on a pseudo-terminal):
        # the line goes to it once, as text of the console's own.
        line = ("%s: %s" % (texts.CAPTION, texts.failed(
            texts.CREATE_PROCESS, *TARGET.error("not_found")))).rstrip("\r\n").encode()
        with harness.Terminal([TARGET.wine, TARGET.launcher, MISSING]) as terminal:
            shown = terminal.read_until(line)
            end = time.monotonic() + TIMEOUT
            while time.monotonic() < end:
                try:
                    chunk = os.read(terminal.master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
            status = terminal.wait()
        self.assertEqual(shown.count(line), 1, shown)
        self.assertEqual(status, 1)


harness.case_tests(UnseenBox, [(way + ", " + case[0], overrides) + case[1:]
                               for way, overrides in UNSEEN_WAYS for case in UNSEEN_BOX_CASES],
                   lambda case: case[0], UnseenBox.check_unseen)


# The program of the usage example, and the folders a 32-bit program sees
# in its place on a 64-bit Windows.
USAGE_EXAMPLE = re.search(r'"(.*)"', texts.USAGE.splitlines()[1]).group(1)
SYSNATIVE = "C:\\Windows\\Sysnative\\"


def program_loaded(test, result):
    """The path (in lower case) and load address of the program the child
    of a run traced with +pid,+loaddll is."""
    _, _, child_pid, _ = texts.ids_of(result.narration)
    test.assertIsNotNone(child_pid, result.text)
    found = re.search(r'^%04x:[0-9a-f]{4}:trace:loaddll:\S+ Loaded L"([^"]+)" at ([0-9a-f]+)'
                      % child_pid, result.trace, re.MULTILINE)
    test.assertIsNotNone(found, result.trace[-2000:])
    return found.group(1).replace("\\\\", "\\").lower(), int(found.group(2), 16)


# How a 64-bit program placed only in the 64-bit system folder is named in
# a command line ({name} its file name), and the widths of launcher that
# find it by that name.
SYSTEM_FOLDER_CASES = [
    ("through system32", "C:\\Windows\\system32\\{name}", {64}),
    ("by its name alone, searched in the system folders", "{name}", {64}),
    ("through Sysnative", SYSNATIVE + "{name}", {32}),
]


class SystemFolders(cases.OnTarget):
    """The usage example runs as written. On a 64-bit Windows system32
    holds the 64-bit programs: the 64-bit launcher reaches them by that
    name, while the 32-bit launcher's system32 is SysWOW64, with the 32-bit
    programs, and it reaches the 64-bit ones through Sysnative."""

    def test_usage_example(self):
        result = TARGET.run([USAGE_EXAMPLE], debug="+pid,+loaddll")
        _, _, child_pid, child_tid = texts.ids_of(result.narration)
        self.assertEqual(result.narration, self.head(result) + TARGET.lines(
            texts.started(child_pid, child_tid) + texts.NORMAL_TAIL))
        self.assertTrue(any("IPv4" in line for line in result.child), result.text)
        self.assertEqual(result.status, 0)
        path, address = program_loaded(self, result)
        folder = "syswow64" if TARGET.wow64 else "system32"
        self.assertEqual(path, "c:\\windows\\%s\\ipconfig.exe" % folder)
        # A 64-bit program's image lies above 4 GiB.
        if TARGET.bits == 64:
            self.assertGreaterEqual(address, 1 << 32)
        else:
            self.assertLess(address, 1 << 32)

    def test_64_bit_programs_through_sysnative(self):
        if not TARGET.wow64:
            self.skipTest("only a 32-bit program on a 64-bit Windows has Sysnative")
        result = TARGET.run([SYSNATIVE + "ipconfig.exe /all"], debug="+pid,+loaddll")
        self.assertEqual(result.status, 0)
        path, address = program_loaded(self, result)
        self.assertEqual(path, "c:\\windows\\system32\\ipconfig.exe")
        self.assertGreaterEqual(address, 1 << 32)

    def test_program_only_in_the_64_bit_system_folder(self):
        # What the 64-bit launcher is for: a program that exists only in the
        # 64-bit system folder (on Windows, OpenSSH's ssh.exe and wsl.exe)
        # is found through system32, or by its name alone, by the 64-bit
        # launcher and not by the 32-bit one, whose system32 is SysWOW64;
        # that one finds it through Sysnative alone, which 64-bit programs
        # do not have.
        if TARGET.windows_bits == 32:
            self.skipTest("a 32-bit Windows has no 64-bit system folder")
        if CHILD64 is None:
            self.skipTest("no 64-bit child was built (x86_64-w64-mingw32-g++ is missing)")
        name = "launcher-test-%d.exe" % os.getpid()
        copy = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system32", name)
        shutil.copy(CHILD64, copy)
        self.addCleanup(os.remove, copy)
        for case, cmdline, finders in SYSTEM_FOLDER_CASES:
            with self.subTest(case):
                cmdline = cmdline.format(name=name)
                if TARGET.bits in finders:
                    # The child tells its width first on standard error.
                    result = TARGET.run([cmdline])
                    self.assertEqual(result.err.decode("ascii").splitlines()[:1], ["64"])
                    _, _, child_pid, child_tid = texts.ids_of(result.narration)
                    self.assertEqual(result.narration, self.head(result) + TARGET.lines(
                        texts.started(child_pid, child_tid) + texts.NORMAL_TAIL))
                    self.assertEqual(result.status, 0)
                else:
                    result = TARGET.run([cmdline], boxes=True)
                    self.assertEqual(result.boxes, [TARGET.box(texts.failed(
                        texts.CREATE_PROCESS, *TARGET.error("not_found")))])
                    self.assertEqual(result.status, 1)


# Program names (without ".exe") with characters outside code page 1252,
# each with what it is, and what a pipe shows of each name: a character the
# code page has a look-alike for (its best fit) becomes that look-alike; at
# the first one with none the name is cut, ".exe" included.
NON_ANSI_NAMES = [
    ("Japanese", "\u30e9\u30f3\u30c1\u30e3\u30fc", ""),
    ("Cyrillic", "\u041f\u0443\u0441\u043a", ""),
    ("a surrogate pair", "go\U0001f600", "go"),
    ("Polish, best fits for two of its letters", "\u0141\u00f3d\u017a", "L\u00f3dz.exe"),
    ("best fits, then a cut", "\u0141\u00f3d\u017a-\u041f\u0443\u0441\u043a", "L\u00f3dz-"),
]


class Arguments(cases.Arguments):
    """What the child receives from the one command line, and how the
    launcher prints a name outside ASCII or the code page."""

    def test_launchers_argument_is_not_expanded(self):
        # Unquoted, so the runtime would expand it if it expanded anything.
        work = tempfile.mkdtemp(prefix="launcher-wine-")
        try:
            for name in ("a.txt", "b.txt"):
                open(os.path.join(work, name), "w").close()
            result = TARGET.run(["*.txt"], boxes=True, cwd=work)
        finally:
            shutil.rmtree(work)
        self.assert_failed_start(result, *TARGET.error("not_found"))

    def test_non_ascii_name_prints_whole(self):
        work = tempfile.mkdtemp(prefix="launcher-wine-")
        try:
            renamed = os.path.join(work, "\u0160\u00e1rka-\u0152uvre.exe")
            shutil.copy(TARGET.launcher, renamed)
            result = TARGET.run([], launcher=renamed)
        finally:
            shutil.rmtree(work)
        self.assertEqual(result.text,
                         self.head(result) + TARGET.lines(texts.usage(TARGET.path(renamed))))
        self.assertEqual(result.status, 1)

    def test_names_outside_the_code_page_in_a_pipe(self):
        # Redirected, the bytes stay in the ANSI code page, with its best
        # fits; the name is cut at its first character without one, and the
        # rest of the line follows.
        work = tempfile.mkdtemp(prefix="launcher-wine-")
        try:
            for what, name, kept in NON_ANSI_NAMES:
                with self.subTest(what):
                    renamed = os.path.join(work, name + ".exe")
                    shutil.copy(TARGET.launcher, renamed)
                    result = TARGET.run([], launcher=renamed)
                    shown = TARGET.path(work) + "\\" + kept
                    self.assertEqual(result.text,
                                     self.head(result) + TARGET.lines(texts.usage(shown)))
                    self.assertEqual(result.status, 1)
        finally:
            shutil.rmtree(work)

    def test_longest_command_line(self):
        # The launcher's own command line, as Wine builds it, is the quoted
        # path, a blank and the quoted argument with a backslash before each
        # quote in it: that is where the limit bites, so the child's command
        # line can be this long at most.
        prefix = TARGET.quote(TARGET.child) + " args "
        longest = (MAX_COMMAND_LINE - len(TARGET.path(TARGET.launcher)) - 2 - 1 - 2
                   - prefix.count('"'))
        filler = "x" * (longest - len(prefix))
        result = TARGET.run([prefix + filler])
        self.assertEqual(result.child, cases.child_lines([filler]))
        self.assertEqual(result.status, 0)
        # One more and the platform refuses to start the launcher itself.
        result = TARGET.run([prefix + filler + "x"])
        self.assertEqual(result.out, b"")
        self.assertNotEqual(result.status, 0)


class BatchFiles(cases.OnTarget):
    """A batch file as the child: Windows runs it through cmd, which reads
    the launcher's argument once more by its own rules, and finds it only
    by its name with the extension."""

    BATCH = "@echo off\r\necho batch [%1] [%2]\r\n"

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="launcher-wine-")
        for name in ("h2bat.bat", "h2cmd.cmd"):
            with open(os.path.join(self.dir, name), "w", encoding="ascii", newline="") as f:
                f.write(self.BATCH)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_cmd_reads_the_command_line_again(self):
        # The & reaches the launcher inside its one argument, and the
        # launcher hands it on as it is: cmd, running the batch file, takes
        # it for its own and runs a second command.
        result = TARGET.run(['h2bat.bat "x y" z&echo INJECTED'], cwd=self.dir)
        _, _, child_pid, child_tid = texts.ids_of(result.narration)
        self.assertEqual(result.narration, self.head(result) + TARGET.lines(
            texts.started(child_pid, child_tid) + texts.NORMAL_TAIL))
        self.assertEqual(result.child, ['batch ["x y"] [z]\n', "INJECTED\n"])
        self.assertEqual(result.status, 0)

    def test_found_only_by_its_extension(self):
        result = TARGET.run(['h2bat "x y"'], boxes=True, cwd=self.dir)
        self.assert_failed_start(result, *TARGET.error("not_found"))
        for name in ("h2bat.bat", "h2cmd.cmd"):
            with self.subTest(name):
                result = TARGET.run([name + ' "x y"'], cwd=self.dir)
                self.assertEqual(result.child, ['batch ["x y"] []\n'])
                self.assertEqual(result.status, 0)


# Bad command lines and the box each must give under Wine: {dir} is a
# scratch directory holding "text.txt" and "not a program.exe" (text, not
# programs). Wine's codes and texts; Windows gives 3 (the path is not
# found) for the path through a file and 206 for the over-long name.
BAD_INPUT_CASES = [
    ("a directory as the program", "{dir}", 2, "File not found.\r\n"),
    ("a path through a file", "{dir}\\text.txt\\x", 2, "File not found.\r\n"),
    ("a text file as the program", "{dir}\\text.txt", 193, "Bad EXE format for %1.\r\n"),
    # The system's own text holds an insert: it is shown as it stands.
    ("not a program, quoted path with spaces", '"{dir}\\not a program.exe" a', 193,
     "Bad EXE format for %1.\r\n"),
    ("a missing program, quoted path with spaces", '"{dir}\\no such program.exe" a', 2,
     "File not found.\r\n"),
    ("a name longer than the platform allows", "{dir}\\" + "n" * 300 + ".exe", 2,
     "File not found.\r\n"),
]


class BadInput(cases.OnTarget):
    """Command lines that cannot start, a test each, and paths with spaces
    that can."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="launcher wine ")
        for name in ("text.txt", "not a program.exe"):
            with open(os.path.join(self.dir, name), "w") as f:
                f.write("hello\n")
        self.child = os.path.join(self.dir, "a child.exe")
        shutil.copy(TARGET.child, self.child)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def check_failed_start(self, case):
        _, cmdline, code, text = case
        cmdline = cmdline.replace("{dir}", TARGET.path(self.dir))
        self.assert_failed_start(TARGET.run([cmdline], boxes=True), code, text)

    def test_program_path_with_spaces(self):
        # Unquoted, the platform tries each blank in turn as the name's end.
        for name, program in (("quoted", TARGET.quote(self.child)),
                              ("unquoted", TARGET.path(self.child))):
            with self.subTest(name):
                result = TARGET.run([program + " args x"])
                self.assertEqual(result.child, cases.child_lines(["x"]))
                self.assertEqual(result.status, 0)


harness.case_tests(BadInput, BAD_INPUT_CASES, lambda case: "failed start, " + case[0],
                   BadInput.check_failed_start)


class OnDisplay(unittest.TestCase):
    """A test in a prefix on an X server of its own (Xvfb), made with
    tests/wine/wine_prefix.sh's x11 option for the tests that show windows,
    which the build runs there one at a time: the headless prefix's server
    drew its desktop with no display, and every window of a server goes to
    its one desktop."""

    def setUp(self):
        if shutil.which("xdotool") is None:
            self.fail("xdotool is needed (scripts/install-deps.sh installs it)")
        try:
            with open(os.path.join(os.environ["WINEPREFIX"], "x11-display")) as display:
                number = display.read().strip()
        except FileNotFoundError:
            self.fail("the prefix %s has no display: make it with wine_prefix.sh's x11 option"
                      % os.environ["WINEPREFIX"])
        self.dir = tempfile.mkdtemp(prefix="launcher-xvfb-")
        self.env = dict(os.environ, DISPLAY=":" + number)
        self.launcher = None

    def tearDown(self):
        if self.launcher is not None and self.launcher.poll() is None:
            os.killpg(self.launcher.pid, signal.SIGKILL)
            self.launcher.wait()
        shutil.rmtree(self.dir)

    def find_window(self, name):
        """Polls for a window of that name until the deadline (no fixed
        sleep orders anything: each look is checked, not timed)."""
        end = time.monotonic() + TIMEOUT
        while time.monotonic() < end:
            found = subprocess.run(["xdotool", "search", "--name", "^%s$" % name],
                                   capture_output=True, text=True, env=self.env, timeout=TIMEOUT)
            if found.stdout.split():
                return found.stdout.split()[0]
            if self.launcher.poll() is not None:
                out, err = self.launcher.communicate()
                self.fail("the launcher ended (status %d) before its box appeared: %r %r"
                          % (self.launcher.returncode, out, err[-2000:]))
            time.sleep(0.1)
        self.fail("no window named %r appeared" % name)


class ModalBox(OnDisplay):
    """The real box: it stays until dismissed, and once it was shown
    nothing is written to standard error."""

    def test_box_stays_until_dismissed(self):
        self.launcher = subprocess.Popen([TARGET.wine, TARGET.launcher, MISSING],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, env=self.env,
                                         start_new_session=True)
        window = self.find_window(texts.CAPTION)
        # The box is modal: while it is open the launcher has not ended.
        self.assertIsNone(self.launcher.poll())
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=self.env,
                       capture_output=True, timeout=TIMEOUT)
        # No window manager gives the box the focus here: an Enter that
        # comes before the box has taken it is lost, so it is sent again
        # until the launcher ends.
        end = time.monotonic() + TIMEOUT
        while self.launcher.poll() is None and time.monotonic() < end:
            subprocess.run(["xdotool", "key", "--window", window, "Return"], env=self.env,
                           capture_output=True, timeout=TIMEOUT)
            try:
                self.launcher.wait(timeout=0.5)
            except subprocess.TimeoutExpired:
                pass
        out, err = self.launcher.communicate(timeout=TIMEOUT)
        self.assertTrue(out.endswith(TARGET.lines(texts.STARTING).encode()))
        self.assertEqual(err, b"")
        self.assertEqual(self.launcher.returncode, 1)


class Console(OnDisplay):
    """What a console of its own shows of the launcher's output."""

    def read_console(self, command_line):
        """What a console of its own shows after command_line has run in it
        (tests/wine/console_reader.exe), and the command's exit status."""
        ran = harness.run([TARGET.wine, CONSOLE_READER, command_line], 2 * TIMEOUT, env=self.env)
        self.assertNotEqual(ran.status, 254, ran.out)
        self.assertNotEqual(ran.status, 255, "the command did not end")
        return ran.out.decode("utf-8"), ran.status

    def check_name_whole_on_the_console(self, case):
        _, name, _ = case
        renamed = os.path.join(self.dir, name + ".exe")
        shutil.copy(TARGET.launcher, renamed)
        shown, status = self.read_console(TARGET.quote(renamed))
        match = re.match(texts.text_pattern(texts.HEAD), shown)
        self.assertIsNotNone(match, shown)
        self.assertEqual(shown[match.end():], texts.usage(TARGET.path(renamed)) + "\n")
        self.assertEqual(status, 1)

    def test_narration_on_the_console(self):
        # On a console each line is written as it is printed, so the
        # child's own line comes before the wait's result. The child runs
        # beside the launcher: its line may come in pieces among the
        # launcher's (each of which is whole), but all before that result.
        renamed = os.path.join(self.dir, NON_ANSI_NAMES[1][1] + ".exe")
        shutil.copy(TARGET.launcher, renamed)
        shown, status = self.read_console(TARGET.quote(renamed) + ' "%s pid"'
                                          % TARGET.path(TARGET.child))
        # The console's last row is the cursor's, empty.
        assert_child_inside_the_run(self, shown, lambda pid: ["child pid %d\n" % pid], "\n",
                                    trailer="\n")
        self.assertEqual(status, 0)


# A test for each name, so that they run side by side, each on a console of
# its own.
harness.case_tests(Console, NON_ANSI_NAMES, lambda case: "name whole on the console, " + case[0],
                   Console.check_name_whole_on_the_console)


def configure(options):
    global TARGET, CLOSE_IN_PARENT, VERSION_INFO, CONSOLE_READER, ERROR_LINE_CHECK, OBJDUMP, \
        CHILD64, VERSION, LICENSE
    TARGET = cases.OnTarget.target = harness.WineTarget(options.launcher, options.child)
    CLOSE_IN_PARENT = options.close_in_parent
    VERSION_INFO = options.version_info
    CONSOLE_READER = options.console_reader
    ERROR_LINE_CHECK = options.error_line_check
    OBJDUMP = options.objdump
    CHILD64 = options.command_line_child64
    VERSION = options.version
    LICENSE = options.license


if __name__ == "__main__":
    harness.main(configure, paths=("--launcher", "--child", "--close-in-parent", "--version-info",
                                   "--console-reader", "--error-line-check", "--license"),
                 values=("--version", "--objdump"),
                 optional_paths=("--command-line-child64",))
