"""The texts the launcher writes, each spelled out once: its narration, its
usage lines and its box, and the readers that take its output apart again;
and the lines of the fixture child (tests/fixture/child.cpp) that tests
count among the launcher's. Texts use "\\n" line ends; a target turns them
into its own. The narration, the usage lines and the labels of the failed
calls are read from tests/support/narration.txt, which the C++ tests and
the package's own test read too."""

import os
import re

NARRATION_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                              "narration.txt")
# A text of that file: its name, then its text quoted as C quotes it.
NARRATION_ENTRY = re.compile(r'([A-Z_]+) "((?:[^"\\]|\\[n\\"])*)"')
ESCAPES = {"n": "\n", "\\": "\\", '"': '"'}
# The file's placeholders as this module's texts have them, for Python's
# "%" operator and line_pattern.
PLACEHOLDERS = {"%u": "%d", "%.8X": "%08X", "%ls": "%s"}


def narration_entries(path=NARRATION_FILE):
    """The entries of the narration file, in its order: (name, text quoted
    as the file has it, without its quotes)."""
    entries = []
    with open(path, encoding="utf-8") as listed:
        for number, line in enumerate(listed.read().splitlines(), 1):
            if line.startswith("#") or not line:
                continue
            entry = NARRATION_ENTRY.fullmatch(line)
            if entry is None or entry.group(1) in dict(entries):
                raise ValueError("%s:%d: not a new NAME \"text\": %r" % (path, number, line))
            entries.append(entry.groups())
    return entries


def read_narration(path=NARRATION_FILE):
    """The texts of the narration file by name, as they are printed
    (escapes undone), their placeholders as the file has them."""
    return {name: re.sub(r"\\(.)", lambda m: ESCAPES[m.group(1)], quoted)
            for name, quoted in narration_entries(path)}


def _text(name):
    return re.sub("|".join(re.escape(p) for p in PLACEHOLDERS),
                  lambda m: PLACEHOLDERS[m.group(0)], NARRATION[name])


NARRATION = read_narration()

# Narration lines, as the launcher writes them.
STARTING = _text("STARTING")
CREATED = _text("CREATED")
WAITING = _text("WAITING")
CLOSING = _text("CLOSING")
PROCESS_CLOSED = _text("PROCESS_CLOSED")
THREAD_CLOSED = _text("THREAD_CLOSED")
PARENT_PROCESS_ID = _text("PARENT_PROCESS_ID")
PARENT_THREAD_ID = _text("PARENT_THREAD_ID")
CHILD_PROCESS_ID = _text("CHILD_PROCESS_ID")
CHILD_THREAD_ID = _text("CHILD_THREAD_ID")
HEAD = PARENT_PROCESS_ID + PARENT_THREAD_ID
CHILD_IDS = CHILD_PROCESS_ID + CHILD_THREAD_ID
WAIT_RESULT = _text("WAIT_RESULT")
USAGE = _text("USAGE_LINE") + _text("EXAMPLE_LINE")

# The box: its caption, and its text for a failed call.
CAPTION = "Error"
FAILED_CALL = "%s failed with error %d: %s"
CREATE_PROCESS = _text("CREATE_PROCESS")
CLOSE_PROCESS = _text("CLOSE_PROCESS")
CLOSE_THREAD = _text("CLOSE_THREAD")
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


def number_pattern(line):
    """A line of these texts with one number, as a regular expression for
    the line as written up to its line end, the number its group."""
    parts = re.split(r"(%d)", line.rstrip("\n"))
    return "".join(r"(\d+)" if part == "%d" else re.escape(part) for part in parts)


def ids_of(narration):
    """The identifiers the narration shows: (parent pid, parent tid, child
    pid, child tid), each None where its line is missing."""
    found = []
    for line in (PARENT_PROCESS_ID, PARENT_THREAD_ID, CHILD_PROCESS_ID, CHILD_THREAD_ID):
        match = re.search(r"^%s\r?$" % number_pattern(line), narration, re.M)
        found.append(int(match.group(1)) if match else None)
    return tuple(found)


# The launcher's own identifier lines as number_pattern has them, for the
# identifiers of every launcher in one output.
PARENT_PID = number_pattern(PARENT_PROCESS_ID)
PARENT_TID = number_pattern(PARENT_THREAD_ID)


def child_pid_of(narration):
    return ids_of(narration)[2]
