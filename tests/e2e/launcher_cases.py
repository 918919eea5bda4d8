"""The end-to-end cases every build of the launcher must pass, as tables run
against the target object of the build under test (launcher_harness's
NativeTarget or WineTarget): the four ends of a run, what the child
receives, and what becomes of the output. A runner subclasses Ends,
Arguments and Output, adding the cases of its own build, and sets
OnTarget.target before the tests run; the Output cases need a build whose
launcher this host starts itself (not the other processors' builds).
"""

import os
import re
import shutil
import tempfile
import unittest

import host_proc
import launcher_harness as harness
import launcher_texts as texts

CHILD = object()  # placeholder for the fixture child's path in a case

# Usage: the launcher's arguments, none of which is started.
USAGE_CASES = [
    ("no argument", []),
    ("three arguments", ["a", "b", "c"]),
    ("two arguments", [CHILD, "exit"]),
]

# Failed starts: the single argument (its pieces, CHILD standing for the
# fixture child's quoted path) and the name of the error whose code and
# text the box must show (the target's error() gives them).
FAILED_START_CASES = [
    ("single empty argument", "", "not_found"),
    ("missing program", harness.MISSING, "not_found"),
    ("blank command line", "   ", "not_found"),
    # The program name ends at the first blank: here it is empty, and the
    # child after it is not started, as Windows reads the line.
    ("blank before the program", (" ", CHILD, " exit 0"), "not_found"),
]

# Started children: the words after the child's quoted path. The launcher
# ends with status 0 whatever the child's own.
STARTED_CASES = [
    ("child that ends at once", "exit 0"),
    ("child with a nonzero exit code", "exit 3"),
    ("child with a large exit code", "exit 255"),
]

# Quoting: the text after the child's quoted path and "args", and the
# arguments the child must receive. Backslashes are literal except before a
# double quote.
QUOTING_CASES = [
    ("plain words", 'one two', ["one", "two"]),
    ("quoted spaces", '"a b" c', ["a b", "c"]),
    ("tabs separate", 'a\tb', ["a", "b"]),
    ("quotes inside a word", 'a"b c"d', ["ab cd"]),
    ("empty quoted argument", '"" x', ["", "x"]),
    ("escaped quote", r'a\"b', ['a"b']),
    ("two backslashes then a quote", r'"a\\" b', ["a\\", "b"]),
    ("three backslashes then a quote", r'a\\\"b', ['a\\"b']),
    ("backslashes without a quote", r'C:\dir\file x\\y', [r"C:\dir\file", r"x\\y"]),
    ("trailing backslash in quotes", r'"C:\dir\\"', ["C:\\dir\\"]),
    ("unterminated quote", '"a b', ["a b"]),
    ("wildcards arrive unexpanded", '*.txt ?', ["*.txt", "?"]),
]


def child_lines(expected_args):
    """What the fixture child's "args" mode prints for these arguments."""
    return (["argc %d\n" % len(expected_args)]
            + ["arg %d: [%s]\n" % (i, a.replace("\\", "\\\\")) for i, a in enumerate(expected_args)])


class OnTarget(unittest.TestCase):
    """A test of the build that target stands for."""

    target = None  # set by the runner

    @classmethod
    def setUpClass(cls):
        reason = cls.target.cannot_run()
        if reason:
            raise unittest.SkipTest(reason)

    def head(self, result):
        """The identifier lines the result must begin with, once the
        identifiers shown are what the target says they must be."""
        self.target.check_ids(self, result)
        parent_pid, parent_tid, _, _ = texts.ids_of(result.narration)
        return self.target.lines(texts.head(parent_pid, parent_tid))

    def assert_failed_start(self, result, code, text):
        """The launcher refused its argument: three lines, one box with this
        code and system text, status 1."""
        self.assertEqual(result.text, self.head(result) + self.target.lines(texts.STARTING))
        self.assertEqual(result.boxes,
                         [self.target.box(texts.failed(texts.CREATE_PROCESS, code, text))])
        self.assertEqual(result.status, 1)

    def assert_normal_run(self, result, child):
        """The whole narration of a started child, which printed child."""
        _, _, child_pid, child_tid = texts.ids_of(result.narration)
        self.assertEqual(result.narration, self.head(result) + self.target.lines(
            texts.started(child_pid, child_tid) + texts.NORMAL_TAIL))
        self.assertEqual(result.child, child)
        self.assertEqual(result.status, 0)


class Ends(OnTarget):
    """The four ends of a run, their narration, boxes and exit statuses; a
    test for each case of the tables above."""

    def check_usage(self, case):
        _, args = case
        args = [self.target.quote(self.target.child) if a is CHILD else a for a in args]
        result = self.target.run(args, boxes=True)
        self.assertEqual(result.text, self.head(result) + self.target.lines(
            texts.usage(self.target.path(self.target.launcher))))
        self.assertEqual(result.boxes, [])
        self.assertEqual(result.status, 1)

    def check_failed_start(self, case):
        _, cmdline, error = case
        if isinstance(cmdline, tuple):
            cmdline = "".join(self.target.quote(self.target.child) if piece is CHILD else piece
                              for piece in cmdline)
        code, text = self.target.error(error)
        self.assert_failed_start(self.target.run([cmdline], boxes=True), code, text)

    def check_started(self, case):
        _, words = case
        result = self.target.run([self.target.quote(self.target.child) + " " + words], boxes=True)
        self.assert_normal_run(result, [])
        self.assertEqual(result.boxes, [])

    def test_child_identifier_is_the_childs_own(self):
        result = self.target.run([self.target.quote(self.target.child) + " pid"])
        self.assert_normal_run(result, ["child pid %d\n" % texts.child_pid_of(result.narration)])


harness.case_tests(Ends, USAGE_CASES, lambda case: "usage, " + case[0], Ends.check_usage)
harness.case_tests(Ends, FAILED_START_CASES, lambda case: "failed start, " + case[0],
                   Ends.check_failed_start)
harness.case_tests(Ends, STARTED_CASES, lambda case: "started, " + case[0], Ends.check_started)


class Arguments(OnTarget):
    """What the child receives from the one command line; a test for each
    case of the quoting table."""

    def check_quoting(self, case):
        _, text, expected = case
        result = self.target.run([self.target.quote(self.target.child) + " args " + text])
        self.assertEqual(result.child, child_lines(expected))


harness.case_tests(Arguments, QUOTING_CASES, lambda case: "quoting, " + case[0],
                   Arguments.check_quoting)


def launchers_in(text, count=None, test=None):
    """The (process ID, thread ID) of each launcher whose identifier lines
    the text holds, in order: where launchers share an output, one's lines
    may fall between another's, but each writes its process's line first.
    With count and test, test fails unless there are count of them."""
    found = list(zip(*([int(n) for n in re.findall("^%s\r?$" % pattern, text, re.M)]
                       for pattern in (texts.PARENT_PID, texts.PARENT_TID))))
    if count is not None:
        test.assertEqual(len(found), count, text)
    return found


class Output(OnTarget):
    """What the launcher prints always arrives: each line in one write,
    whole among many launchers on one pipe or file, and kept when the
    launcher is killed while it waits."""

    SHARING = 100

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="launcher-output-")
        self.addCleanup(shutil.rmtree, self.dir)

    def one_write_runs(self):
        """The runs whose writes are counted: (case, the launcher's
        arguments, the target's run options, expected(result), which gives
        (process ID, its standard output with "\\n" line ends, its line on
        standard error or "") for each process that writes)."""
        long_name = self.target.long_named_launcher(self.dir)

        def normal_run(result):
            (parent, thread), (child_launcher, child_thread) = launchers_in(result.text, 2, self)
            _, _, child_pid, child_tid = texts.ids_of(result.narration)
            self.assertEqual(child_launcher, child_pid, result.text)
            return [(parent, texts.head(parent, thread) + texts.started(child_pid, child_tid)
                     + texts.NORMAL_TAIL, ""),
                    (child_pid, texts.head(child_pid, child_thread) + texts.usage(long_name), "")]

        def failed_start(result):
            (parent, thread), = launchers_in(result.text, 1, self)
            box = texts.failed(texts.CREATE_PROCESS, *self.target.error("not_found"))
            return [(parent, texts.head(parent, thread) + texts.STARTING,
                     self.target.box_line(box))]

        return [("a normal run, its child the launcher named so that its usage lines are as "
                 "long as one write takes", [harness.quote(long_name)], {}, normal_run),
                ("a failed start, its box a line on standard error", [harness.MISSING], {},
                 failed_start)]

    def test_one_write_per_line(self):
        for name, args, options, expected in self.one_write_runs():
            with self.subTest(name):
                result = self.target.counted_run(args, **options)
                self.target.check_ids(self, result)
                lines = []
                for pid, out, err in expected(result):
                    out_lines = self.target.lines(out).splitlines(keepends=True)
                    self.assertEqual(result.writes.get(pid, []),
                                     self.target.recorded(out_lines + ([err] if err else [])),
                                     "the writes of process %d" % pid)
                    lines += out_lines
                # No other line reached standard output.
                self.assertEqual(sorted(result.text.splitlines(keepends=True)), sorted(lines))

    def read_log(self, path):
        with open(path, "rb") as f:
            return f.read()

    def logged_with(self, path, lines):
        """The log once it holds each of lines (as the target writes
        them), else None."""
        data = self.read_log(path)
        found = all(self.target.lines(line).encode(*self.target.encoding) in data
                    for line in lines)
        return data if found else None

    def test_killed_while_waiting(self):
        # Killed while its child holds on, the launcher leaves in the file
        # every line it printed up to the wait; the child, released later,
        # ends on its own, and nothing of the launcher's is left.
        held = texts.HELD_CHILD
        for name, kill, status in self.target.KILLS:
            with self.subTest(name):
                path = os.path.join(self.dir, "log")
                with open(path, "wb") as log:
                    procs, release = self.target.start_held(log)
                try:
                    before = harness.wait_until(
                        lambda: self.logged_with(path, [texts.WAITING, held[0]]),
                        "the launcher's lines up to the wait")
                    self.target.until_waiting(procs[0])
                    kill(procs[0], texts.ids_of(before.decode(*self.target.encoding))[0])
                    ended = procs[0].wait(timeout=harness.TIMEOUT)
                    kept = self.read_log(path)
                    os.close(release)
                    release = None
                    after = harness.wait_until(lambda: self.logged_with(path, held[1:]),
                                               "the child's end")
                    harness.wait_until(lambda: host_proc.session_members(procs[0].pid) == [],
                                       "the launcher's session to empty")
                finally:
                    if release is not None:
                        os.close(release)
                    harness.end_all(procs)
                    # Whatever the killed launcher left in its group.
                    harness.kill_group(procs[0].pid)
                if status is not None:
                    self.assertEqual(ended, status)
                for data, child in ((kept, held[:1]), (after, held)):
                    result = harness.Result(self.target,
                                            harness.Ran(procs[0].pid, ended, data, b""), None)
                    _, _, child_pid, child_tid = texts.ids_of(result.narration)
                    self.assertEqual(result.narration, self.head(result) + self.target.lines(
                        texts.started(child_pid, child_tid)))
                    self.assertEqual(result.child, child)

    def share(self, stdout, shown):
        """SHARING launchers on one standard output, each child held until
        every launcher has written its lines up to the wait (shown() gives
        what the output holds so far) and waits; then all children end at
        once and the launchers write the rest together. Returns the
        launchers once each has ended with status 0."""
        procs, release = [], None
        try:
            procs, release = self.target.start_held(stdout, self.SHARING)
            waiting = [self.target.lines(line).encode(*self.target.encoding)
                       for line in (texts.WAITING, texts.HELD_CHILD[0])]
            harness.wait_until(lambda: all(shown().count(line) == self.SHARING
                                           for line in waiting),
                               "every launcher's lines up to the wait", 3 * harness.TIMEOUT)
            for proc in procs:
                self.target.until_waiting(proc)
            os.close(release)
            release = None
            statuses = [proc.wait(timeout=harness.TIMEOUT) for proc in procs]
        finally:
            if release is not None:
                os.close(release)
            harness.end_all(procs)
        self.assertEqual(statuses, [0] * self.SHARING)
        return procs

    def check_shared(self, data, procs):
        """No line is torn, each launcher's lines are all there, and each
        launcher named itself."""
        text = data.decode(*self.target.encoding)
        harness.assert_shared_output(self, text, self.SHARING, self.target.newline)
        parents = [pid for pid, _ in launchers_in(text)]
        own = [self.target.own_pid(proc) for proc in procs]
        if None in own:
            self.assertEqual(len(set(parents)), self.SHARING)
        else:
            self.assertEqual(sorted(parents), sorted(own))

    def test_many_launchers_into_one_pipe(self):
        read_end, write_end = os.pipe()
        reader, chunks = harness.read_in_background(read_end)
        try:
            try:
                procs = self.share(write_end, lambda: b"".join(chunks))
            finally:
                os.close(write_end)
            reader.join(harness.TIMEOUT)
        finally:
            reader.join(harness.TIMEOUT)
            os.close(read_end)
        self.check_shared(b"".join(chunks), procs)

    def test_many_launchers_into_one_appended_file(self):
        path = os.path.join(self.dir, "log")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
        try:
            procs = self.share(fd, lambda: self.read_log(path))
        finally:
            os.close(fd)
        self.check_shared(self.read_log(path), procs)
