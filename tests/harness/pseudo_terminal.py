"""A pseudo-terminal's modes and size as a test sets them through its
master, and reading what the terminal shows: up to a line, the launcher's
box, or everything until the terminal hangs up."""

import fcntl
import os
import select
import struct
import termios
import time

import launcher_harness as harness
import launcher_texts as texts


def set_modes(master, minimum, time_tenths):
    """Non-canonical mode with the given MIN and TIME, through the master."""
    modes = termios.tcgetattr(master)
    modes[3] &= ~termios.ICANON
    modes[6][termios.VMIN] = minimum
    modes[6][termios.VTIME] = time_tenths
    termios.tcsetattr(master, termios.TCSANOW, modes)


def set_columns(master, cols, rows=24):
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def read_through_line(master, needle, lines=1, deadline_s=harness.TIMEOUT):
    """All the terminal shows up to the end of the line that holds needle,
    or of the lines-th line from it."""
    seen = harness.read_until(master, needle, deadline_s)
    while seen.split(needle, 1)[1].count(b"\r\n") < lines:
        seen += harness.read_until(master, b"\r\n", deadline_s)
    return seen


def read_box(master, deadline_s=harness.TIMEOUT):
    """All the terminal shows up to the box's bottom border, the line after
    the button's."""
    return read_through_line(master, texts.BUTTON.encode(), 2, deadline_s)


def read_to_hang_up(master, deadline_s=harness.TIMEOUT):
    """What the master still gives until the terminal has no other side."""
    data = b""
    end = time.monotonic() + deadline_s
    while True:
        remaining = end - time.monotonic()
        if remaining <= 0:
            raise AssertionError("the terminal stayed open; got %r" % data)
        ready, _, _ = select.select([master], [], [], remaining)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                return data
            if not chunk:
                return data
            data += chunk
