"""The launcher as a shell's job on a pseudo-terminal: a session whose
leader holds the terminal, the launcher in a process group of its own, in
the background or in the foreground and then moved to the background, or
orphaned; its standard output and error on pipes. One driver (run_job)
sets every such run up; run_in_background and run_then_background are its
two uses."""

import ctypes
import fcntl
import os
import select
import signal
import subprocess
import termios
import time
import unittest

import host_proc
import launcher_harness as harness
import pseudo_terminal

LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36


def exec_launcher(argv, out_w, err_w, env=None):
    """Becomes argv (the launcher, or a command that runs it in its place,
    strace -D say), standard input empty, standard output and error on the
    given pipes, no other descriptor, in env (the test's own environment
    by default)."""
    os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
    os.dup2(out_w, 1)
    os.dup2(err_w, 2)
    os.closerange(3, os.sysconf("SC_OPEN_MAX"))
    os.execve(argv[0], argv, os.environ if env is None else env)


def how_it_ended(status):
    """A wait status as the job runners report it: "stopped by signal N",
    or the exit code as wait_for_exit gives it."""
    if os.WIFSTOPPED(status):
        return "stopped by signal %d" % os.WSTOPSIG(status)
    return os.waitstatus_to_exitcode(status)


def read_all(fds, deadline_s=harness.TIMEOUT):
    """Everything each descriptor gives until its end, read side by side."""
    data = {fd: b"" for fd in fds}
    open_fds = list(fds)
    end = time.monotonic() + deadline_s
    while open_fds:
        remaining = end - time.monotonic()
        if remaining <= 0:
            raise AssertionError("timed out; got %r" % data)
        ready, _, _ = select.select(open_fds, [], [], remaining)
        for fd in ready:
            chunk = os.read(fd, 4096)
            if chunk:
                data[fd] += chunk
            else:
                open_fds.remove(fd)
    return data


def stop_and_continue(pgid):
    """Stops the process group pgid, as Ctrl-Z does, and continues it, as
    fg does, each once its leader shows it has happened."""
    os.killpg(pgid, signal.SIGSTOP)
    harness.wait_until(lambda: host_proc.state_of(pgid) == "T", "process %d to stop" % pgid)
    os.killpg(pgid, signal.SIGCONT)
    harness.wait_until(lambda: host_proc.state_of(pgid) != "T", "process %d to go on" % pgid)


def _told(text):
    """How a job ended, as the leader wrote it to its pipe."""
    return int(text) if text.lstrip("-").isdigit() else text


class Job:
    """A running job as run_job hands it to its while_up: the terminal's
    master, the launcher's pid, and what the test can tell the session's
    leader or ask of it."""

    def __init__(self, master, pid, orphaned, pipes):
        self.master = master
        self.pid = pid
        self.orphaned = orphaned
        self._pipes = pipes

    def ended(self):
        """How the launcher ended (its exit code, or "stopped by signal
        N", after which it is killed), None while it runs."""
        if self.orphaned:
            # The test process is its reaper.
            got, status = os.waitpid(self.pid, os.WNOHANG | os.WUNTRACED)
            if got == 0:
                return None
            if os.WIFSTOPPED(status):
                harness.kill(self.pid)
            return how_it_ended(status)
        ended_r = self._pipes["ended"]
        if not select.select([ended_r], [], [], 0)[0]:
            return None
        return _told(read_all([ended_r])[ended_r].decode())

    def wait_ended(self):
        """How the launcher ended, once the leader has seen it end."""
        ended_r = self._pipes["ended"]
        return _told(read_all([ended_r])[ended_r].decode())

    def go(self):
        """Lets the leader take the terminal back from the job."""
        os.write(self._pipes["go"], b"g")

    def moved(self):
        """Waits until the leader has moved the job to the background."""
        read_all([self._pipes["moved"]])

    def kill(self):
        if self.orphaned:
            harness.kill(self.pid)
        else:
            os.kill(self.pid, signal.SIGKILL)


def run_job(argv, while_up, env=None, tostop=None, foreground=False, move=None,
            orphaned=False, attach=None):
    """Runs argv (the launcher, or a wrapper that runs it) as a job of a
    new terminal's session: the session's leader stands for the shell; the
    job is a process group of its own, standard input empty, standard
    output and error on pipes, in env (the test's environment by default).
    tostop, unless None, sets or clears the terminal's TOSTOP first.

    In the background (foreground false) the leader's group keeps the
    terminal; orphaned, the launcher's parent has ended before it runs, so
    nothing in the session could bring it back, and the test itself reaps
    it. In the foreground the leader gives the job the terminal before it
    runs, and move says how it takes it back: "suspend", once the job has
    stopped for SIGTSTP (Ctrl-Z), continuing it then (bg); "take", once
    the test says so (Job.go). The leader watches the job with WUNTRACED:
    any other stop and it is killed at once. attach, if given, is a command
    that attaches to the job by its pid (appended), started before the
    launcher runs and awaited after; the test skips where it cannot.

    while_up(job) does the test's part while the job runs (Job) and returns
    how the launcher ended and what the terminal showed meanwhile. Returns
    (how it ended, standard output, standard error, all the terminal
    showed up to its hang-up once the leader has gone)."""
    master, slave = harness.open_pty()
    if tostop is not None:
        modes = termios.tcgetattr(slave)
        modes[3] = modes[3] | termios.TOSTOP if tostop else modes[3] & ~termios.TOSTOP
        termios.tcsetattr(slave, termios.TCSANOW, modes)
    out_r, out_w = os.pipe()
    err_r, err_w = os.pipe()
    pid_r, pid_w = os.pipe()
    go_r, go_w = os.pipe()
    moved_r, moved_w = os.pipe()
    ended_r, ended_w = os.pipe()
    hold_r, hold_w = os.pipe()
    gate_r, gate_w = os.pipe()
    # An orphaned launcher becomes the test's own child once its parent has
    # ended, so that the test can wait for it.
    if orphaned:
        LIBC.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    leader = os.fork()
    if leader == 0:
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            # As a shell, the leader moves the terminal between groups while
            # its own is in the background.
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)
            job = os.fork()
            if job == 0:
                # Its own group, in the foreground if asked before the
                # launcher runs, as a shell's child makes it.
                os.setpgid(0, 0)
                if foreground:
                    os.tcsetpgrp(slave, os.getpid())
                signal.signal(signal.SIGTTOU, signal.SIG_DFL)
                # Held until the test lets it run; the test reads the
                # launcher's id to the end of its pipe.
                if not orphaned:
                    os.close(pid_w)
                os.close(gate_w)
                os.read(gate_r, 1)
                if orphaned:
                    _start_orphan(argv, env, out_w, err_w, pid_w)
                exec_launcher(argv, out_w, err_w, env)
            try:
                os.setpgid(job, job)
            except OSError:
                pass  # it has already made its group, or run
            if foreground:
                os.tcsetpgrp(slave, job)
            for fd in (out_w, err_w, go_w, moved_r, ended_r, hold_w, gate_r, gate_w):
                os.close(fd)
            if orphaned:
                os.close(pid_w)
                os.close(moved_w)
                os.waitpid(job, 0)
            else:
                os.write(pid_w, b"%d" % job)
                os.close(pid_w)
                _watch(job, slave, move, go_r, moved_w, ended_w)
            os.close(ended_w)
            os.read(hold_r, 1)
        finally:
            os._exit(0)
    for fd in (slave, out_w, err_w, pid_w, go_r, moved_w, ended_w, hold_r, gate_r):
        os.close(fd)
    tracer = None
    pipes = {"ended": ended_r, "go": go_w, "moved": moved_r}
    try:
        if orphaned:
            os.write(gate_w, b"g")
        launcher = int(read_all([pid_r])[pid_r])
        job = Job(master, launcher, orphaned, pipes)
        try:
            if attach is not None:
                tracer = subprocess.Popen(attach + [str(launcher)], stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                harness.wait_until(lambda: tracer.poll() is not None or host_proc.traced(launcher),
                                   "the tracer to attach")
                if tracer.poll() is not None:
                    raise unittest.SkipTest("cannot attach to the launcher here: %s"
                                            % tracer.stderr.read().decode(errors="replace"))
            if not orphaned:
                os.write(gate_w, b"g")
            how, shown = while_up(job)
        except BaseException:
            job.kill()
            raise
        output = read_all([out_r, err_r])
        # Once the leader has gone too, nothing holds the terminal: what the
        # launcher wrote there is all in the master, up to its end.
        os.close(hold_w)
        hold_w = None
        os.waitpid(leader, 0)
        leader = None
        shown += pseudo_terminal.read_to_hang_up(master)
        return how, output[out_r].decode(), output[err_r].decode(), shown
    finally:
        if orphaned:
            LIBC.prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)
        # Closing go_w, hold_w and gate_w lets the leader and the job go on,
        # wherever they wait.
        for fd in (hold_w, go_w, gate_w, master, out_r, err_r, pid_r, moved_r, ended_r):
            if fd is not None:
                os.close(fd)
        if leader is not None:
            os.waitpid(leader, 0)
        if tracer is not None:
            tracer.communicate(timeout=harness.TIMEOUT)


def _start_orphan(argv, env, out_w, err_w, pid_w):
    """In the job's process: starts the launcher in the job's group, held
    until this process, its parent, has ended, which the kernel tells by the
    parent-death signal; tells the test its pid and ends."""
    parent_pid = os.getpid()
    launcher = os.fork()
    if launcher == 0:
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
        LIBC.prctl(PR_SET_PDEATHSIG, signal.SIGUSR1, 0, 0, 0)
        if os.getppid() == parent_pid:
            signal.sigwait({signal.SIGUSR1})
        else:
            # The parent ended between the two calls above: its signal is
            # pending, and would kill the launcher once unblocked.
            signal.sigtimedwait({signal.SIGUSR1}, 0)
        LIBC.prctl(PR_SET_PDEATHSIG, 0, 0, 0, 0)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGUSR1})
        exec_launcher(argv, out_w, err_w, env)
    os.write(pid_w, b"%d" % launcher)
    os._exit(0)


def _watch(job, slave, move, go_r, moved_w, ended_w):
    """In the session's leader: takes the terminal back from the job as
    move says, then waits for the job's end and writes how it ended; a job
    stopped otherwise is killed."""
    status = None
    if move == "suspend":
        _, status = os.waitpid(job, os.WUNTRACED)
        if os.WIFSTOPPED(status) and os.WSTOPSIG(status) == signal.SIGTSTP:
            status = None
            os.tcsetpgrp(slave, os.getpgrp())
            os.killpg(job, signal.SIGCONT)
    elif move == "take":
        os.read(go_r, 1)
        os.tcsetpgrp(slave, os.getpgrp())
    os.close(moved_w)
    if status is None:
        _, status = os.waitpid(job, os.WUNTRACED)
    if os.WIFSTOPPED(status):
        os.kill(job, signal.SIGKILL)
        os.waitpid(job, 0)
    os.write(ended_w, str(how_it_ended(status)).encode())


def run_in_background(argv, tostop, orphaned):
    """Runs argv in a background process group of a terminal's session
    whose leader's group is in the foreground, with TOSTOP set or cleared.
    Not orphaned, the launcher is the leader's child, as a shell's
    background job is; orphaned, its parent has ended, so nothing in the
    session could bring it back. Stopped by a signal, or still running once
    the terminal shows anything, it is killed at once. Returns run_job's
    (how it ended, standard output, standard error, all the terminal
    showed); how it ended is its exit code (as wait_for_exit gives it),
    "stopped by signal N", or "waiting after drawing on the terminal"."""

    def while_up(job):
        shown = b""
        end = time.monotonic() + harness.TIMEOUT
        how = None
        while how is None:
            how = job.ended()
            ready, _, _ = select.select([job.master], [], [], 0.002)
            if ready:
                shown += os.read(job.master, 4096)
            if how is None and shown:
                how = "waiting after drawing on the terminal"
                job.kill()
            if how is None and time.monotonic() > end:
                raise AssertionError("the launcher did not end; the terminal showed %r" % shown)
        return how, shown

    return run_job(argv, while_up, tostop=tostop, orphaned=orphaned)


def run_then_background(argv, suspend, typed=b"", at_box=b"\x1a", attach=None, wrapper=(),
                        env=None):
    """Runs argv as the foreground job of a terminal's session, and once
    the box is drawn puts the job in the background as a shell does, with
    nothing typed at the box: with suspend, Ctrl-Z is typed, which stops
    the job, and the session's leader (the shell) takes the terminal and
    continues the job (bg); without, the leader only takes the terminal.
    Then typed, if any, is typed at the terminal. With suspend, at_box is
    what is typed at the box in place of Ctrl-Z, the stop then coming from
    elsewhere; attach is run_job's. With a wrapper, a command put before
    argv that stops the job itself as Ctrl-Z would, nothing is awaited or
    typed before the leader moves it. Returns run_job's (how it ended,
    standard output, standard error, all the terminal showed)."""

    def while_up(job):
        shown = b""
        if not wrapper:
            shown = pseudo_terminal.read_box(job.master)
            if suspend:
                os.write(job.master, at_box)
            else:
                job.go()
        job.moved()
        if typed:
            os.write(job.master, typed)
        try:
            return job.wait_ended(), shown
        except AssertionError:
            raise AssertionError("the launcher went on once in the background") from None

    return run_job(list(wrapper) + argv, while_up, env=env, foreground=True,
                   move="suspend" if suspend else "take", attach=attach)
