"""The end-to-end cases every build of the launcher must pass, as tables run
against the target object of the build under test (launcher_harness's
NativeTarget or WineTarget): the four ends of a run and what the child
receives. A runner subclasses Ends and Arguments, adding the cases of its
own build, and sets OnTarget.target before the tests run.
"""

import unittest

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
