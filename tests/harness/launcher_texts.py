"""The texts the launcher writes, each spelled out once: its narration, its
usage lines and its box, and the readers that take its output apart again;
and the lines of the fixture child (tests/fixture/child.cpp) that tests
count among the launcher's. Texts use "\\n" line ends; a target turns them
into its own."""

import re

# Narration lines, as the launcher writes them.
STARTING = "Starting child process...\n"
CREATED = "CreateProcess() - child process was created successfully!\n"
WAITING = "Waiting the child process exits...\n"
CLOSING = "Closing the process and thread handles...\n"
PROCESS_CLOSED = "pi.hProcess handle was closed...\n"
THREAD_CLOSED = "pi.hThread handle was closed...\n"
HEAD = "Parent process ID: %d\nParent thread ID: %d\n"
CHILD_IDS = "Child process ID: %d\nChild thread ID: %d\n"
WAIT_RESULT = "The WaitForSingleObject() return value is 0X%08X\n"
USAGE = 'Usage: %s [cmdline]\nExample: %s "C:\\WINDOWS\\system32\\ipconfig /all"\n'

# The box: its caption, and its text for a failed call.
CAPTION = "Error"
FAILED_CALL = "%s failed with error %d: %s"
CREATE_PROCESS = "CreateProcess()"
CLOSE_PROCESS = "CloseHandle(pi.hProcess)"
CLOSE_THREAD = "CloseHandle(pi.hThread)"
# The console box's button, on a row of its own.
BUTTON = "[ OK ]"

# The fixture child's "wait-stdin" mode: a line as it starts to wait, and
# one as it ends ("wait-fifo" writes only the second).
CHILD_WAITING = "child waiting\n"
CHILD_DONE = "child done\n"
HELD_CHILD = [CHILD_WAITING, CHILD_DONE]


def wait_line(value):
    return WAIT_RESULT % value


def head(parent_pid, parent_tid):
    return HEAD % (parent_pid, parent_tid)


def usage(name):
    return USAGE % (name, name)


def started(child_pid, child_tid):
    return STARTING + CREATED + CHILD_IDS % (child_pid, child_tid) + WAITING


def failed(operation, code, text):
    """The box's text for a failed call: code and system text as given."""
    return FAILED_CALL % (operation, code, text)


NORMAL_TAIL = wait_line(0) + CLOSING + PROCESS_CLOSED + THREAD_CLOSED


def line_pattern(line):
    """A line of these texts as a regular expression for the line as
    written: any number for "%d", at least eight hexadecimal digits for
    "%08X", any text for "%s"."""
    fields = {"%d": r"\d+", "%08X": "[0-9A-F]{8,}", "%s": ".*"}
    parts = re.split(r"(%d|%08X|%s)", line)
    return "".join(fields.get(part, re.escape(part)) for part in parts)


def text_pattern(text):
    """A text of lines as a regular expression, each line as line_pattern
    has it."""
    return "\n".join(line_pattern(line) for line in text.split("\n"))


# A normal run's narration, its identifiers left as placeholders; and any
# one line of the launcher's, with its line end.
NORMAL_RUN = HEAD + STARTING + CREATED + CHILD_IDS + WAITING + NORMAL_TAIL
NARRATION_LINE = re.compile("(?:%s)\r?\n" % "|".join(
    line_pattern(line) for line in (NORMAL_RUN + USAGE + WAIT_RESULT).splitlines()))


def split_output(text):
    """The launcher's narration and the child's own lines, each in order.
    The launcher writes each of its lines whole, but the child runs beside
    it and may write a long line of its own in pieces: a line of the
    launcher's is taken out wherever it stands, the middle of the child's
    line included."""
    narration = "".join(match.group(0) for match in NARRATION_LINE.finditer(text))
    return narration, NARRATION_LINE.sub("", text).splitlines(keepends=True)


def ids_of(narration):
    """The identifiers the narration shows: (parent pid, parent tid, child
    pid, child tid), each None where its line is missing."""
    found = []
    for name in ("Parent process ID", "Parent thread ID", "Child process ID",
                 "Child thread ID"):
        match = re.search(r"^%s: (\d+)\r?$" % name, narration, re.M)
        found.append(int(match.group(1)) if match else None)
    return tuple(found)


def child_pid_of(narration):
    return ids_of(narration)[2]
