"""The mechanics the end-to-end runners share: running the launcher with a
time-out, quoting, a pseudo-terminal and its reading, waiting for and
reaping processes, a target object for each build (native, or Windows
under Wine) that holds what differs between them, skipping where a locale
is missing, a table's cases as tests of their own, and the runners'
main()."""

import argparse
import collections
import errno
import functools
import locale
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

import host_proc
import launcher_texts as texts

TIMEOUT = 60  # seconds for any one launch or wait; the launcher waits forever by design
# A program name found nowhere: the launcher's start of it fails.
MISSING = "no-such-program-for-the-launcher"

Ran = collections.namedtuple("Ran", "pid status out err")


def run(argv, deadline_s=TIMEOUT, while_running=None, **popen):
    """Runs argv to its end in a session of its own (so with no controlling
    terminal), standard input empty and its output captured unless popen
    says otherwise; while_running(process) is called before its output is
    read. On a time-out, or any failure meanwhile, its whole process group
    is killed. Returns Ran(pid, exit status, stdout bytes, stderr bytes)."""
    popen.setdefault("stdin", subprocess.DEVNULL)
    popen.setdefault("stdout", subprocess.PIPE)
    popen.setdefault("stderr", subprocess.PIPE)
    proc = subprocess.Popen(argv, start_new_session=True, **popen)
    try:
        if while_running is not None:
            while_running(proc)
        out, err = proc.communicate(timeout=deadline_s)
    except BaseException:
        kill_group(proc.pid)
        proc.communicate()
        raise
    return Ran(proc.pid, proc.returncode, out or b"", err or b"")


def quote(text):
    """text as one token of a command line."""
    return '"%s"' % text


def cannot_run(program):
    """Why program, one of another processor's say, cannot run on this
    machine, None where it runs: the kernel hands another processor's
    programs to an emulator only through a binfmt_misc handler."""
    try:
        subprocess.run([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=TIMEOUT, check=False)
    except OSError as error:
        if error.errno != errno.ENOEXEC:
            raise
        return ("%s cannot run here (%s): no binfmt_misc handler runs its processor's programs "
                "(scripts/install-deps.sh registers qemu's)" % (program, error.strerror))
    return None


# Waiting and reaping.

def kill_group(pgid):
    try:
        os.killpg(pgid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def kill(pid):
    """Kills pid, a child of ours not yet reaped, and reaps it."""
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass


def wait_until(predicate, what, deadline_s=TIMEOUT):
    """Polls predicate until it holds and returns what it gave then; fails
    naming what after deadline_s."""
    end = time.monotonic() + deadline_s
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.002)


def alive(pid):
    """Whether pid, a child of ours, has not ended yet (it is not reaped)."""
    got, _ = os.waitpid(pid, os.WNOHANG)
    return got == 0


def wait_for_exit(pid, deadline_s=TIMEOUT):
    """The exit code of pid, a child of ours, once it has ended (minus the
    signal's number when a signal ended it). After deadline_s it is killed
    and reaped, and the wait fails."""
    end = time.monotonic() + deadline_s
    while True:
        got, status = os.waitpid(pid, os.WNOHANG)
        if got == pid:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() > end:
            kill(pid)
            raise AssertionError("process %d did not end" % pid)
        time.sleep(0.002)


def open_fifo_writer(path, proc, deadline_s=TIMEOUT):
    """Opens the FIFO path for writing once its reader, a process that
    proc (a Popen object) starts, has opened it; fails once proc has ended
    or deadline_s has passed."""
    end = time.monotonic() + deadline_s
    while True:
        try:
            return os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            # No reader yet.
            if e.errno != errno.ENXIO:
                raise
        if proc.poll() is not None:
            raise AssertionError("the launcher ended before its child opened the FIFO")
        if time.monotonic() > end:
            raise AssertionError("the child never opened the FIFO")
        time.sleep(0.002)


# A pseudo-terminal.

# Why a test on a terminal skips where none can be had.
NO_PTY = "no pseudo-terminal can be had here (%s)"


def open_pty():
    """A new pseudo-terminal, (master, slave); the test skips where the
    system has none to give (no /dev/pts, or all in use)."""
    try:
        return pty.openpty()
    except OSError as e:
        raise unittest.SkipTest(NO_PTY % e) from None


def spawn(argv, prepare=None, env=None, ignore_hangup=False):
    """Starts argv as the session leader of a new pseudo-terminal, holding
    no descriptor of the test's own; when prepare is given it is held back
    until prepare(master) has set the terminal up, so that it meets the
    terminal only as prepared. Returns (pid, master)."""
    gate_r, gate_w = os.pipe()
    try:
        pid, master = pty.fork()
    except OSError as e:
        os.close(gate_r)
        os.close(gate_w)
        raise unittest.SkipTest(NO_PTY % e) from None
    if pid == 0:
        try:
            os.close(gate_w)
            os.read(gate_r, 1)
            if ignore_hangup:
                signal.signal(signal.SIGHUP, signal.SIG_IGN)
            os.closerange(3, os.sysconf("SC_OPEN_MAX"))
            os.execve(argv[0], argv, env if env is not None else os.environ)
        finally:
            os._exit(127)
    os.close(gate_r)
    try:
        if prepare is not None:
            prepare(master)
    finally:
        os.close(gate_w)
    return pid, master


def read_until(fd, needle, deadline_s=TIMEOUT):
    """Reads fd (a terminal's master, or a pipe) until needle has arrived,
    or each of needle where it is a list, or fails once deadline_s has
    passed; returns all that was read."""
    needles = needle if isinstance(needle, list) else [needle]
    data = b""
    end = time.monotonic() + deadline_s
    while not all(one in data for one in needles):
        remaining = end - time.monotonic()
        if remaining <= 0:
            raise AssertionError("timed out waiting for %r; got %r" % (needle, data))
        ready, _, _ = select.select([fd], [], [], remaining)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                raise AssertionError("closed before %r; got %r" % (needle, data))
            data += chunk
    return data


def end_all(procs):
    """Kills each of procs (Popen objects started in sessions of their own)
    not yet reaped, with its process group, and reaps it."""
    for proc in procs:
        if proc.returncode is None:
            kill_group(proc.pid)
            proc.wait()


def read_in_background(fd):
    """Starts a thread that reads fd to its end, so that writers to it never
    block; returns the thread and the list it puts the chunks in, in
    order."""
    chunks = []
    thread = threading.Thread(target=lambda: chunks.extend(iter(lambda: os.read(fd, 65536), b"")))
    thread.start()
    return thread, chunks


def assert_shared_output(test, text, sharing, newline="\n"):
    """text is all that sharing launchers wrote to one output, each a
    normal run of a child held on its standard input (texts.HELD_CHILD),
    with newline line ends: no line is torn, and each launcher's lines are
    all there, every line's shape (its numbers aside) sharing times. Returns
    the lines."""
    held = [line.replace("\n", newline) for line in texts.HELD_CHILD]
    lines = text.splitlines(keepends=True)
    def whole(line):
        body = line[:-len(newline)]
        return line.endswith(newline) and not body.endswith("\r") and bool(
            texts.NARRATION_LINE.fullmatch(body + "\n"))

    torn = [line for line in lines if line not in held and not whole(line)]
    test.assertEqual(torn, [], "%d torn lines" % len(torn))
    test.assertEqual(len(lines), (texts.NORMAL_RUN.count("\n") + len(held)) * sharing)
    shapes = [re.sub(r"\d+", "N", line) for line in lines]
    for shape in set(shapes):
        test.assertEqual(shapes.count(shape), sharing, shape)
    return lines


def drain(master):
    """Reads the master until the other side of the terminal closes."""
    try:
        while os.read(master, 4096):
            pass
    except OSError:
        pass


class Terminal:
    """A process started on a pseudo-terminal of its own (spawn's arguments),
    and what a test does with it. end() (or leaving it as a context) kills
    it unless it was awaited, and closes the master."""

    def __init__(self, argv, prepare=None, env=None, ignore_hangup=False):
        self.pid, self.master = spawn(argv, prepare, env, ignore_hangup)
        self.awaited = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.end()

    def end(self):
        if not self.awaited:
            self.awaited = True
            kill(self.pid)
        self.hang_up()

    def read_until(self, needle, deadline_s=TIMEOUT):
        return read_until(self.master, needle, deadline_s)

    def hang_up(self):
        """Closes the master, as a terminal that goes away does."""
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def wait(self, deadline_s=TIMEOUT):
        """The exit code once the process has ended (see wait_for_exit)."""
        self.awaited = True
        return wait_for_exit(self.pid, deadline_s)

    def close(self):
        """Reads the master until the process's side closes; returns its
        exit code once it has ended."""
        drain(self.master)
        return self.wait()

    def dismiss(self):
        """Types Enter at the box; then as close."""
        os.write(self.master, b"\r")
        return self.close()


# The targets: what differs between the builds under test.

class Result:
    """One finished launch as its target reads it: pid, status, out and err
    as run gives them; text, out decoded; narration, the launcher's lines of
    it as written; child, the child's lines with "\\n" ends; boxes, the
    boxes shown, in the target's form (None where they were not read)."""

    def __init__(self, target, ran, boxes):
        self.pid, self.status, self.out, self.err = ran
        self.text = ran.out.decode(*target.encoding)
        self.narration, child = texts.split_output(self.text)
        self.child = [line.replace(target.newline, "\n") for line in child]
        self.boxes = boxes


class Target:
    """What the runners need to know of a build: how to start its launcher
    (run), how its command lines name a file (path, quote), its line ends
    and encoding (lines, encoding), its codes and system texts for the
    errors the cases name (error), how a box reads (box, from Result.boxes)
    and what the identifiers it prints must be (check_ids)."""

    newline = "\n"
    encoding = ("utf-8", "surrogateescape")
    ERRORS = {}

    def __init__(self, launcher, child):
        self.launcher = launcher
        self.child = child

    def path(self, path):
        return path

    def quote(self, path):
        return quote(self.path(path))

    def lines(self, text):
        """text, written with "\\n", as this target writes it."""
        return text.replace("\n", self.newline)

    def error(self, name):
        """(code, system text) of a named error."""
        return self.ERRORS[name]

    def cannot_run(self):
        """Why the build's programs cannot run here, None where they can."""
        return None

    # How a test ends the launcher while it waits: (what it is, kill(the
    # launcher's Popen, the parent process ID its narration shows), the
    # exit status that leaves, None for any).
    KILLS = []

    def command(self, args):
        """The argv that starts the launcher with these arguments."""
        return [self.launcher] + args

    def start_held(self, stdout, count=1):
        """Starts count launchers with that standard output, in sessions of
        their own, each child (the fixture's wait-stdin) held on standard
        input until the pipe returned closes. Returns the launchers and the
        pipe's writing end."""
        read_end, write_end = os.pipe()
        procs = []
        try:
            for _ in range(count):
                procs.append(subprocess.Popen(
                    self.command([self.quote(self.child) + " wait-stdin"]), stdin=read_end,
                    stdout=stdout, stderr=subprocess.DEVNULL, start_new_session=True))
        except BaseException:
            os.close(write_end)
            end_all(procs)
            raise
        finally:
            os.close(read_end)
        return procs, write_end

    def until_waiting(self, proc):
        """Returns once the launcher proc blocks in its wait for the child,
        where the host can tell; at once where it cannot."""

    def own_pid(self, proc):
        """The process ID that the launcher proc shows as its own, None
        where the target numbers processes apart from the host."""
        return None

    def counted_run(self, args, **options):
        """Runs the launcher as run does, counting the writes of each
        process to standard output and error: the result's writes maps a
        process ID as the narration shows it to its writes, in order, as
        recorded() gives them."""
        raise NotImplementedError

    def recorded(self, lines):
        """How counted_run records a process's writes of these lines, one
        write each (in the target's form)."""
        raise NotImplementedError

    def long_named_launcher(self, work):
        """A name of the launcher in a command line, in the folder work,
        that makes its usage lines as long as one write of the target can
        take: started by that name, it writes its longest line at once or
        in pieces."""
        raise NotImplementedError

    def box_line(self, text):
        """The line that stands for a box with this text where none can be
        shown, as standard error gets it."""
        return "%s: %s" % (texts.CAPTION, text)



# The variables that select a locale's message language and character set.
LOCALE_VARIABLES = ("LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG", "LANGUAGE")

# The C library's text for an errno value (the argument) in the locale the
# environment selects, as the launcher loads it, in its own bytes.
C_LIBRARY_STRERROR = """
import ctypes, locale, sys
c = ctypes.CDLL(None)
c.setlocale.argtypes = [ctypes.c_int, ctypes.c_char_p]
c.strerror.restype = ctypes.c_char_p
c.setlocale(locale.LC_CTYPE, b"")
c.setlocale(locale.LC_MESSAGES, b"")
sys.stdout.buffer.write(c.strerror(int(sys.argv[1])) + b"\\n")
"""


def host_gives(capability):
    """Whether the build's host says it gives capability (its launcher_host()
    call, cmake/hosts.cmake), as the build passes it in LAUNCHER_HOST_GIVES."""
    return capability in os.environ.get("LAUNCHER_HOST_GIVES", "").split()


# Each capability that the machine itself can take away from what the host
# says, and the fixture child's mode that asks the machine: qemu-user and
# valgrind run vfork as a plain fork.
MACHINE_PROBES = {"shared_child_start": ("shared-start", "shared-start yes")}

class NativeTarget(Target):
    """The native launcher: started directly; a box is a line on standard
    error when there is no terminal; its host says whether a process's
    first thread has the process's number (LAUNCHER_HOST_GIVES, as the
    build passes it)."""

    def __init__(self, launcher, child):
        super().__init__(launcher, child)
        self._texts = {}
        self._gives = {}
        if child is not None:
            # Locales are the launcher's C library's, which may not be
            # Python's (another processor's, or musl).
            global _LOCALE_CHECK
            _LOCALE_CHECK = self.locale_missing

    def gives(self, capability):
        """Whether capability is there for this launcher: its host says it
        gives it and, where the machine can take it away (MACHINE_PROBES),
        the fixture child, run here, finds it."""
        if capability not in self._gives:
            given = host_gives(capability)
            if given and capability in MACHINE_PROBES and self.child is not None:
                mode, answer = MACHINE_PROBES[capability]
                shown = subprocess.run([self.child, mode], capture_output=True,
                                       timeout=TIMEOUT, check=True, stdin=subprocess.DEVNULL)
                given = shown.stdout.decode().strip() == answer
            self._gives[capability] = given
        return self._gives[capability]

    @functools.lru_cache(maxsize=None)
    def cannot_run(self):
        return cannot_run(self.launcher) or (self.child and cannot_run(self.child))

    def locale_missing(self, name):
        """Why the launcher's C library has no locale name here (the fixture
        child, built with it, tries it), None where it has."""
        shown = subprocess.run([self.child, "wargs", "x"], capture_output=True,
                               env=dict(os.environ, LC_ALL=name), timeout=TIMEOUT, check=True,
                               stdin=subprocess.DEVNULL)
        if b"no locale" in shown.stdout:
            return "the launcher's C library has no locale %s here" % name
        return None

    def strerror(self, code, env=None):
        """The launcher's C library's text for an errno value in the locale
        that env (the test's own environment by default) selects, the one
        its boxes show: as the fixture child, built with the same library,
        prints it; without a child, as this Python's C library gives it."""
        # Only the locale's variables matter, over the test's environment
        # (a preloaded library a test starts the launcher with stays out).
        env = dict({k: v for k, v in os.environ.items() if k not in LOCALE_VARIABLES},
                   **{k: v for k, v in (os.environ if env is None else env).items()
                      if k in LOCALE_VARIABLES})
        key = (code,) + tuple(env.get(name) for name in LOCALE_VARIABLES)
        if key not in self._texts:
            if self.child is not None:
                argv = [self.child, "strerror", str(code)]
            else:
                argv = [sys.executable, "-S", "-c", C_LIBRARY_STRERROR, str(code)]
            shown = subprocess.run(argv, env=env, capture_output=True, timeout=TIMEOUT,
                                   check=True)
            self._texts[key] = shown.stdout.decode(*self.encoding).rstrip("\n")
        return self._texts[key]

    def error(self, name):
        code = {"not_found": errno.ENOENT}[name]
        return code, self.strerror(code)

    def run(self, args, argv0=None, boxes=True, **popen):
        """Runs the launcher with these arguments (argv0 in place of its
        name if given); boxes are always read here."""
        ran = run([argv0 or self.launcher] + args, executable=self.launcher, **popen)
        return Result(self, ran, ran.err.decode(*self.encoding).splitlines(keepends=True))

    def box(self, text):
        return "%s: %s\n" % (texts.CAPTION, text)

    box_line = box

    KILLS = [(signal.Signals(sig).name, lambda proc, parent_pid, sig=sig: os.kill(proc.pid, sig),
              -sig) for sig in (signal.SIGTERM, signal.SIGKILL)]

    def until_waiting(self, proc):
        def waiting():
            if proc.poll() is not None:
                raise AssertionError("launcher %d ended before its wait" % proc.pid)
            return host_proc.in_wait(proc.pid)

        wait_until(waiting, "launcher %d to wait" % proc.pid)

    def own_pid(self, proc):
        return proc.pid

    def counted_run(self, args, argv0=None, **popen):
        """Standard output and error are packet sockets, on which each
        write() stays one message whatever else runs, and comes with its
        writer's process ID (SO_PASSCRED); the writes recorded are the
        bytes of each."""
        pairs = [socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET) for _ in range(2)]
        received = [[], []]
        credentials = socket.CMSG_SPACE(struct.calcsize("3i"))

        def receive(reader, messages):
            # Room for the longest message, a usage line of 100,000
            # characters.
            while True:
                data, ancillary, _, _ = reader.recvmsg(1 << 20, credentials)
                if not data:
                    return
                pid = next(struct.unpack("3i", cred[:12])[0] for level, kind, cred in ancillary
                           if (level, kind) == (socket.SOL_SOCKET, socket.SCM_CREDENTIALS))
                messages.append((pid, data))

        threads = []
        for (reader, _), messages in zip(pairs, received):
            reader.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
            threads.append(threading.Thread(target=receive, args=(reader, messages)))
            threads[-1].start()
        try:
            with pairs[0][1] as out, pairs[1][1] as err:
                ran = run([argv0 or self.launcher] + args, executable=self.launcher,
                          stdout=out.fileno(), stderr=err.fileno(), **popen)
        finally:
            for thread in threads:
                thread.join(TIMEOUT)
            for reader, _ in pairs:
                reader.close()
        out, err = (b"".join(data for _, data in messages) for messages in received)
        result = Result(self, Ran(ran.pid, ran.status, out, err),
                        err.decode(*self.encoding).splitlines(keepends=True))
        result.writes = {}
        for pid, data in received[0] + received[1]:
            result.writes.setdefault(pid, []).append(data)
        return result

    def recorded(self, lines):
        return [line.encode(*self.encoding) for line in lines]

    def long_named_launcher(self, work):
        """Here one write takes a line of any length: the name is as long
        as a path that exec takes (PATH_MAX, its terminator included),
        through "." parts to a link to the launcher."""
        os.symlink(self.launcher, os.path.join(work, "l"))
        folder = os.path.join(work, "")
        longest = os.pathconf(work, "PC_PATH_MAX") - 1
        return folder + "./" * ((longest - len(folder) - 1) // 2) + "l"

    @functools.cached_property
    def sanitized(self):
        """Whether the launcher carries a sanitizer's runtime (the asan
        build's), which some cases cannot run under."""
        with open(self.launcher, "rb") as binary:
            return b"__asan_init" in binary.read()

    def check_ids(self, test, result):
        parent_pid, parent_tid, child_pid, child_tid = texts.ids_of(result.narration)
        test.assertEqual(parent_pid, result.pid)
        if host_gives("thread_id_is_process_id"):
            test.assertEqual(parent_tid, parent_pid)
        else:
            # Some number of the host's own, but a number.
            test.assertGreater(parent_tid, 0)
        if child_pid is not None:
            # The layer numbers a child's first thread as the child: it
            # cannot ask another process.
            test.assertEqual(child_tid, child_pid)
            test.assertNotEqual(child_pid, parent_pid)


# A relay trace's line for one call of the box; a 64-bit program's
# arguments may have more than eight digits.
BOX_CALL = re.compile(r'Call user32\.MessageBoxW\(([0-9a-f]{8,16}),[0-9a-f]{8,16} '
                      r'L"((?:[^"\\]|\\.)*)",[0-9a-f]{8,16} L"((?:[^"\\]|\\.)*)",'
                      r'([0-9a-f]{8,16})\)')
MB_OK = 0


def unescape_trace(text):
    """Undoes the escaping of strings in Wine's debug output: a unit beyond
    ASCII stands as a backslash and four hexadecimal digits, a pair of
    surrogates as two."""
    escapes = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"'}
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            if nxt in escapes:
                out.append(escapes[nxt])
                i += 2
                continue
            if nxt == "x":
                digits = re.match(r"[0-9a-fA-F]{1,4}", text[i + 2:]).group(0)
                out.append(chr(int(digits, 16)))
                i += 2 + len(digits)
                continue
            unit = re.match(r"[0-9a-fA-F]{4}", text[i + 1:])
            if unit:
                out.append(chr(int(unit.group(0), 16)))
                i += 5
                continue
        out.append(text[i])
        i += 1
    return "".join(out).encode("utf-16-le", "surrogatepass").decode("utf-16-le", "replace")


def boxes_in(trace):
    """The message boxes a relay trace shows: (text, caption, type)."""
    return [(unescape_trace(m.group(2)), unescape_trace(m.group(3)), int(m.group(4), 16))
            for m in BOX_CALL.finditer(trace)]


# One call of kernel32.WriteFile in a relay trace of +pid: the process and
# the number of bytes, whatever the handle.
WRITE_FILE_CALL = re.compile(r"^([0-9a-f]+):[0-9a-f]+:Call KERNEL32\.WriteFile\([0-9a-f]{8,16},"
                             r"[0-9a-f]{8,16},([0-9a-f]{8,16}),", re.MULTILINE)
# The most that Wine's runtime hands WriteFile at a time from a stream in
# text mode: a longer line goes out in pieces of this size.
RUNTIME_WRITE = 2047


def terminate(windows_pid):
    """TerminateProcess on a Windows process, from another Windows program:
    Wine's taskkill /F."""
    ran = run(["wine", "taskkill", "/F", "/PID", str(windows_pid)])
    if ran.status != 0:
        raise AssertionError("taskkill failed: %r %r" % (ran.out, ran.err[-2000:]))


# The machine field of a PE file's header, for each width of program.
PE_MACHINES = {0x14C: 32, 0x8664: 64}


def program_bits(path):
    """The width of a Windows program's pointers, 32 or 64, from its PE
    header's machine field."""
    with open(path, "rb") as program:
        header = program.read(4096)
    pe = int.from_bytes(header[0x3C:0x40], "little")
    if header[:2] != b"MZ" or header[pe:pe + 4] != b"PE\0\0":
        raise AssertionError("%s is no Windows program" % path)
    machine = int.from_bytes(header[pe + 4:pe + 6], "little")
    if machine not in PE_MACHINES:
        raise AssertionError("%s is for machine %#x" % (path, machine))
    return PE_MACHINES[machine]


class WineTarget(Target):
    """The Windows launcher under Wine: started by wine, in the prefix
    WINEPREFIX names, a 32-bit or 64-bit Windows as WINEARCH says; its paths
    on drive Z:; "\\r\\n" line ends and code page 1252 (the runtime's under
    C.UTF-8) in a pipe; Wine's own system texts; a box is read from the relay
    trace of user32.MessageBoxW (the prefix limits the trace to that
    function and kernel32.WriteFile). bits is the launcher's own width,
    windows_bits the Windows'; wine is the path of Wine's loader for programs
    of the launcher's width: the 64-bit one (LAUNCHER_WINE64, as the build
    found it) starts a 64-bit program itself, where `wine` would start it
    from a 32-bit program of Wine's own, which builds its command line
    anew."""

    newline = "\r\n"
    encoding = ("cp1252",)
    # Windows itself says "The system cannot find the file specified.\r\n".
    ERRORS = {"not_found": (2, "File not found.\r\n")}

    def __init__(self, launcher, child):
        super().__init__(launcher, child)
        if "WINEPREFIX" not in os.environ:
            sys.exit("WINEPREFIX must name the tests' prefix (see tests/wine/wine_prefix.sh)")
        self.bits = program_bits(launcher)
        self.windows_bits = 64 if os.environ.get("WINEARCH") == "win64" else 32
        self.wine = shutil.which("wine")
        if self.bits == 64:
            self.wine = os.environ.get("LAUNCHER_WINE64") or shutil.which("wine64")
            if not self.wine:
                sys.exit("no 64-bit Wine loader (wine64) for a 64-bit launcher")

    @property
    def wow64(self):
        """Whether the launcher runs under WoW64: a 32-bit program on a
        64-bit Windows."""
        return self.bits == 32 and self.windows_bits == 64

    def path(self, path):
        """The path as Windows programs see it: Wine maps / to drive Z:."""
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def run(self, args, boxes=False, debug=None, launcher=None, **popen):
        """Runs the launcher (or another copy of it) with these arguments;
        boxes turns the relay trace on to read them, debug names Wine's
        debug channels outright. The result's trace is Wine's debug
        output."""
        channels = debug or ("+relay" if boxes else "-all")
        env = dict(popen.pop("env", None) or os.environ, WINEDEBUG=channels)
        ran = run([self.wine, launcher or self.launcher] + args, env=env, **popen)
        trace = ran.err.decode("latin-1")
        result = Result(self, ran, boxes_in(trace) if "+relay" in channels else None)
        result.trace = trace
        return result

    def box(self, text):
        return (text, texts.CAPTION, MB_OK)

    KILLS = [("SIGKILL of its Wine process",
              lambda proc, parent_pid: os.kill(proc.pid, signal.SIGKILL), -signal.SIGKILL),
             ("TerminateProcess", lambda proc, parent_pid: terminate(parent_pid), None)]

    def command(self, args):
        return [self.wine, self.launcher] + args

    def counted_run(self, args, **popen):
        """The writes are Wine's relay trace of kernel32.WriteFile calls,
        each with its process (+pid): their sizes in bytes."""
        result = self.run(args, debug="+pid,+relay", **popen)
        result.writes = {}
        for process, size in WRITE_FILE_CALL.findall(result.trace):
            result.writes.setdefault(int(process, 16), []).append(int(size, 16))
        return result

    def recorded(self, lines):
        return [len(line.encode(*self.encoding)) for line in lines]

    def long_named_launcher(self, work):
        """Wine's runtime hands WriteFile at most RUNTIME_WRITE bytes at a
        time: the name, a copy of the launcher named through "." parts
        (which Windows folds away when it finds the file), makes the longer
        usage line just that long."""
        folder = self.path(work) + "\\"
        example = self.lines(texts.usage("")).splitlines(keepends=True)[1]
        room = RUNTIME_WRITE - len(example.encode(*self.encoding)) - len(folder)
        # A base name as odd or even as the room, which "." parts fill.
        base = "n" * (5 + (room + 1) % 2) + ".exe"
        shutil.copy(self.launcher, os.path.join(work, base))
        name = folder + ".\\" * ((room - len(base)) // 2) + base
        sizes = [len(line.encode(*self.encoding))
                 for line in self.lines(texts.usage(name)).splitlines(keepends=True)]
        if max(sizes) != RUNTIME_WRITE:
            raise AssertionError("the usage lines of %s are %s bytes long" % (name, sizes))
        return name

    def check_ids(self, test, result):
        # Windows numbers processes and threads apart: only that the child
        # is another process can be told from here.
        parent_pid, _, child_pid, _ = texts.ids_of(result.narration)
        test.assertIsNotNone(parent_pid, result.text[:200])
        if child_pid is not None:
            test.assertNotEqual(child_pid, parent_pid)


# Locales.

_LOCALES = {}
# The check of the launcher's own C library, where a native target has set
# one; Python's otherwise.
_LOCALE_CHECK = None


def locale_missing(name):
    """Why a test that needs the locale name cannot run here, None where
    the C library has it."""
    if name not in _LOCALES and _LOCALE_CHECK is not None:
        _LOCALES[name] = None if name in ("C", "POSIX") else _LOCALE_CHECK(name)
    if name not in _LOCALES:
        saved = locale.setlocale(locale.LC_CTYPE)
        try:
            locale.setlocale(locale.LC_CTYPE, name)
            _LOCALES[name] = None
        except locale.Error:
            _LOCALES[name] = "the C library has no locale %s here" % name
        finally:
            locale.setlocale(locale.LC_CTYPE, saved)
    return _LOCALES[name]


def skip_without_locales(test, env):
    """Skips test (or the subtest it is in) where a locale that env's
    locale variables name is missing."""
    for name in ("LC_ALL", "LC_CTYPE", "LANG"):
        reason = locale_missing(env[name]) if env.get(name) else None
        if reason is not None:
            test.skipTest(reason)


# Tables of cases as tests of their own.

def case_tests(cls, cases, name_of, check):
    """Gives cls one test method per case, check(test, case), named after
    name_of(case), so that each case can run, fail and be skipped alone."""
    for case in cases:
        name = name_of(case)
        method = "test_" + re.sub(r"[^0-9a-z]+", "_", name.lower().replace("'", "")).strip("_")
        if hasattr(cls, method):
            raise AssertionError("two cases of %s are named %s" % (cls.__name__, method))

        def test(self, case=case):
            check(self, case)
        test.__doc__ = name
        setattr(cls, method, test)


# The runners' entry.

# The exit status of a runner whose tests were all skipped, which ctest
# reports as a skip (SKIP_RETURN_CODE), not as a pass.
ALL_SKIPPED = 77


def _counted(assertion):
    """assertion, counting each call on the test that makes it."""
    @functools.wraps(assertion)
    def counted(self, *args, **kwargs):
        self._checks_made = getattr(self, "_checks_made", 0) + 1
        return assertion(self, *args, **kwargs)
    return counted


# Every check a test can make goes through one of unittest's assert methods
# or fail(), which are counted here for the runners' result.
for _name in dir(unittest.TestCase):
    if _name.startswith("assert") or _name == "fail":
        setattr(unittest.TestCase, _name, _counted(getattr(unittest.TestCase, _name)))


def checks_made(test):
    """How many checks test has made so far."""
    return getattr(test, "_checks_made", 0)


class CheckedResult(unittest.TextTestResult):
    """unittest's result, telling which tests checked something: those that
    made a check (an assert method or fail) and did not fail. A test that
    ends without a failure, a skip or any check fails, as a unit-test case
    that checks nothing does: it has shown nothing."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.checked = set()

    def addSuccess(self, test):  # noqa: N802  (unittest's names)
        if checks_made(test) == 0:
            try:
                raise AssertionError("no check ran")
            except AssertionError:
                self.addFailure(test, sys.exc_info())
            return
        super().addSuccess(test)
        self.checked.add(test.id())

    def addSubTest(self, test, subtest, err):  # noqa: N802
        super().addSubTest(test, subtest, err)
        if err is None and checks_made(test) > 0:
            self.checked.add(test.id())


def test_ids(names):
    """The ids of the tests that unittest names select from __main__ (all
    of them without names), without the module's own name."""
    module = sys.modules["__main__"]
    loader = unittest.defaultTestLoader
    suite = (loader.loadTestsFromNames(names, module) if names
             else loader.loadTestsFromModule(module))
    ids = []

    def walk(suite):
        for test in suite:
            if isinstance(test, unittest.TestSuite):
                walk(test)
            else:
                ids.append(test.id().split(".", 1)[1])
    walk(suite)
    return ids


def main(configure, paths=(), values=(), optional_paths=()):
    """Parses the runner's options (each required but optional_paths; paths
    made absolute), hands them to configure(options), then runs unittest on
    the rest of the command line. Exits 0 once some test has checked
    something and none failed, ALL_SKIPPED when every test run was skipped,
    1 otherwise. "--list [names]" prints the ids of the tests instead, one
    a line, for the build to register each as a test of its own."""
    if sys.argv[1:2] == ["--list"]:
        print("\n".join(test_ids(sys.argv[2:])))
        return
    parser = argparse.ArgumentParser()
    for flag in paths + values:
        parser.add_argument(flag, required=True)
    for flag in optional_paths:
        parser.add_argument(flag)
    options, rest = parser.parse_known_args()
    for flag in paths + optional_paths:
        name = flag.lstrip("-").replace("-", "_")
        if getattr(options, name) is not None:
            setattr(options, name, os.path.abspath(getattr(options, name)))
    configure(options)
    runner = unittest.TextTestRunner(verbosity=2, resultclass=CheckedResult)
    result = unittest.main(module="__main__", argv=[sys.argv[0]] + rest, testRunner=runner,
                           exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    # A class skipped as a whole runs none of its tests.
    if result.testsRun == 0 and not result.skipped:
        sys.exit("no test ran")
    if not result.checked:
        print("every test was skipped: nothing was checked", file=sys.stderr)
        sys.exit(ALL_SKIPPED)
