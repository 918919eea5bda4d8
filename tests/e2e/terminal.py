"""Reading a pseudo-terminal's master side, for the tests that run the
launcher on a terminal of its own."""

import os
import pty
import select
import time


def read_until(fd, needle, deadline_s):
    """Reads fd until needle has arrived, or fails once deadline_s has
    passed; returns all that was read."""
    data = b""
    end = time.monotonic() + deadline_s
    while needle not in data:
        remaining = end - time.monotonic()
        if remaining <= 0:
            raise AssertionError("timed out waiting for %r; got %r" % (needle, data))
        ready, _, _ = select.select([fd], [], [], remaining)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                raise AssertionError("terminal closed before %r; got %r" % (needle, data))
            data += chunk
    return data


def spawn(argv):
    """Starts argv as the session leader of a new pseudo-terminal, holding
    no descriptor of the test's own; returns (pid, master)."""
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.closerange(3, os.sysconf("SC_OPEN_MAX"))
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    return pid, master
