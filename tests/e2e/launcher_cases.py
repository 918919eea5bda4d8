"""The end-to-end cases every build of the launcher must pass.

Each case is a command line for the launcher (a list of its arguments, where
CHILD stands for the fixture child's path) and what must come of it. What
differs between targets (the system's error texts, line endings) comes from
the target object the runner passes in.
"""

import errno
import os
import re

CHILD = object()  # placeholder for the fixture child's path in a case

# Narration lines, as the launcher writes them.
STARTING = "Starting child process...\n"
CREATED = "CreateProcess() - child process was created successfully!\n"
WAITING = "Waiting the child process exits...\n"
CLOSING = "Closing the process and thread handles...\n"
PROCESS_CLOSED = "pi.hProcess handle was closed...\n"
THREAD_CLOSED = "pi.hThread handle was closed...\n"


def wait_line(value):
    return "The WaitForSingleObject() return value is 0X%08X\n" % value


def head(parent_pid, parent_tid):
    return "Parent process ID: %d\nParent thread ID: %d\n" % (parent_pid, parent_tid)


def usage(name):
    return ('Usage: %s [cmdline]\nExample: %s "C:\\WINDOWS\\system32\\ipconfig /all"\n'
            % (name, name))


def started(child_pid, child_tid):
    return (STARTING + CREATED + "Child process ID: %d\nChild thread ID: %d\n" % (child_pid, child_tid)
            + WAITING)


NORMAL_TAIL = wait_line(0) + CLOSING + PROCESS_CLOSED + THREAD_CLOSED

# Usage: the launcher's arguments, none of which is started.
USAGE_CASES = [
    ("no argument", []),
    ("three arguments", ["a", "b", "c"]),
    ("two arguments", [CHILD, "exit"]),
]

# Failed starts: the single argument and the error name whose code and text
# the box must show ("ENOENT" is looked up in the target's table).
FAILED_START_CASES = [
    ("single empty argument", "", "not_found"),
    ("missing program", "no-such-program-for-the-launcher", "not_found"),
    ("blank command line", "   ", "not_found"),
]

# What each target's box shows for those errors: the code and the system's
# text. Wine's text for 2 is its own; Windows says "The system cannot find
# the file specified.\r\n" there.
ERROR_TEXTS = {
    "not_found": {"native": (errno.ENOENT, os.strerror(errno.ENOENT)),
                  "win32": (2, "File not found.\r\n")},
}

# Started children: the words after the child's quoted path, and the exit
# status the launcher must still end with (always 0).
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


NARRATION = re.compile(
    r"^(Parent process ID|Parent thread ID|Usage|Example|Starting child|CreateProcess\(\) - |"
    r"Child process ID|Child thread ID|Waiting the child|The WaitForSingleObject|Closing the|"
    r"pi\.h)")


def split_output(text):
    """The launcher's narration and the child's own lines, each in order."""
    narration, child = [], []
    for line in text.splitlines(keepends=True):
        (narration if NARRATION.match(line) else child).append(line)
    return "".join(narration), child


def child_pid_of(narration):
    match = re.search(r"^Child process ID: (\d+)\r?$", narration, re.M)
    return int(match.group(1)) if match else None


def child_lines(expected_args):
    """What the fixture child's "args" mode prints for these arguments."""
    return (["argc %d\n" % len(expected_args)]
            + ["arg %d: [%s]\n" % (i, a.replace("\\", "\\\\")) for i, a in enumerate(expected_args)])
