"""Reliability of the native launcher end to end: bad input and faults in one
table, the child's descriptors in the last fallbacks, load, the output's
guarantees, interrupts at the console, and every path under valgrind.

Run: test_reliability.py --launcher L --child C --probe P [--valgrind V] [unittest names]
"""

import ctypes
import errno
import fcntl
import itertools
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import host_proc  # noqa: E402  (found through the path above)
import job_control  # noqa: E402
import launcher_harness as harness  # noqa: E402
import launcher_texts as texts  # noqa: E402
import tracing  # noqa: E402

TARGET = None  # the NativeTarget of the build under test, made by main()
LAUNCHER = CHILD = PROBE = VALGRIND = None
# A host that does not start children in the launcher's memory (vfork), or
# a machine whose vfork is a plain fork, forks them; the descriptor-limit
# rows need the shared start.
NEEDS_SHARED_START = ("no descriptor is left for the report pipe, and only a child that shares "
                      "the launcher's memory (vfork) can report a failed exec without one; a "
                      "fork cannot, so its starts fail with EMFILE here")
TIMEOUT = harness.TIMEOUT
# The kernel's limit for one argument (MAX_ARG_STRLEN), less the terminator.
LONGEST_ARGUMENT = 32 * os.sysconf("SC_PAGE_SIZE") - 1
quote = harness.quote
wait_until = harness.wait_until
child_pid_of = texts.child_pid_of


def box(code, env=None):
    """The box of a failed start with this errno, as standard error shows it,
    its system text in the locale env selects (the test's own by default)."""
    return TARGET.box(texts.failed(texts.CREATE_PROCESS, code, TARGET.strerror(code, env)))


def escaped(arg):
    """An argument as the fixture's "args" mode prints it."""
    data = arg if isinstance(arg, bytes) else arg.encode()
    return "".join("\\\\" if b == 0x5C else chr(b) if 0x20 <= b < 0x7F else "\\x{%X}" % b
                   for b in data)


def args_lines(*args):
    return ["argc %d\n" % len(args)] + ["arg %d: [%s]\n" % (i, escaped(a))
                                        for i, a in enumerate(args)]


def stop_and_continue(proc):
    """Ctrl-Z then fg while the launcher waits."""
    wait_until(lambda: host_proc.in_wait(proc.pid), "the launcher's wait")
    job_control.stop_and_continue(proc.pid)


def waits_for_held_child(proc):
    """The launcher waits while its child, held on the FIFO, still runs: it
    has not taken the child for ended."""
    wait_until(lambda: host_proc.in_wait(proc.pid) or proc.poll() is not None,
               "the launcher's wait")
    if proc.poll() is not None:
        raise AssertionError("the launcher ended while its child was held")
    children = host_proc.children_of(proc.pid)
    if len(children) != 1 or host_proc.state_of(children[0]) in ("", "Z"):
        raise AssertionError("the held child is not running: %s" % children)


class Ctx:
    """Paths the cases refer to, made once per run."""


def make_context(root):
    ctx = Ctx()
    ctx.dir = root
    ctx.fifo = os.path.join(root, "fifo")
    ctx.fds_file = os.path.join(root, "fds")
    ctx.not_executable = os.path.join(root, "no-x-bit")
    with open(ctx.not_executable, "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(ctx.not_executable, 0o644)
    ctx.no_shebang = os.path.join(root, "no-shebang")
    with open(ctx.no_shebang, "w") as f:
        f.write("echo this is no executable\n")
    os.chmod(ctx.no_shebang, 0o755)
    # An early PATH entry with a match that cannot run, a later one with the
    # real program.
    ctx.path_early = os.path.join(root, "early")
    ctx.path_late = os.path.join(root, "late")
    os.mkdir(ctx.path_early)
    os.mkdir(ctx.path_late)
    shutil.copy(ctx.not_executable, os.path.join(ctx.path_early, "prog"))
    os.chmod(os.path.join(ctx.path_early, "prog"), 0o644)
    os.symlink(CHILD, os.path.join(ctx.path_late, "prog"))
    os.mkdir(os.path.join(root, "with space"))
    ctx.spaced = os.path.join(root, "with space", "prog")
    os.symlink(CHILD, ctx.spaced)
    return ctx


# Outcomes a user expects. "ran": the whole narration and exit status 0;
# "failed": the start announced, the box with the given error, status 1;
# "usage": the usage text, status 1; "refused": the system does not start
# the launcher at all.
RAN, FAILED, USAGE, REFUSED = "ran", "failed", "usage", "refused"
# stdout_to: standard output is a pipe whose reader has gone.
BROKEN_PIPE = object()
# child, fds: the child's output lines, or the descriptors the probe lists,
# are those of the same program started directly, in the same environment
# and with the same standard descriptors and limits, but no extra
# descriptor: what the launcher adds to them, or takes away, shows, and
# what a preloaded library (faketime's) opens in every program does not.
AS_DIRECT = object()
ALL_STD = (0, 1, 2)


def normal_narration(launcher_pid, narration):
    """The whole narration of a normal run by that launcher, for the child
    whose identifiers the narration shows."""
    pid = child_pid_of(narration)
    return texts.head(launcher_pid, launcher_pid) + texts.started(pid, pid) + texts.NORMAL_TAIL


def row(name, cmdline, outcome, code=None, child=(), **options):
    """One case: cmdline is a function of the context giving the launcher's
    arguments (a str is the one command line); child is the child's own
    output lines, or a function of the child's pid giving them; unsanitized,
    if given, says why the case cannot run in a sanitizer build."""
    return dict(name=name, cmdline=cmdline, outcome=outcome, code=code, child=child,
                **options)


def child_cmd(words):
    return lambda ctx: [quote(CHILD) + " " + words]


def probe_cmd(ctx):
    return [quote(PROBE) + " fds-to " + quote(ctx.fds_file)]


def longest_for_child():
    """The child's argument that makes the launcher's the longest one."""
    return "x" * (LONGEST_ARGUMENT - len(quote(CHILD) + " args "))


def pid_line(pid):
    return ["child pid %d\n" % pid]


TABLE = [
    # Bad input. (A missing program by its bare name is among the cases
    # every build passes: tests/e2e/launcher_cases.py.)
    row("missing program by path", lambda c: [os.path.join(c.dir, "missing", "prog")], FAILED,
        errno.ENOENT),
    row("path through a file", lambda c: ["/etc/passwd/x"], FAILED, errno.ENOTDIR),
    row("file without the execute permission", lambda c: [quote(c.not_executable)], FAILED,
        errno.EACCES),
    row("directory as the program", lambda c: [quote(c.dir)], FAILED, errno.EACCES),
    row("file that is no executable", lambda c: [quote(c.no_shebang)], FAILED, errno.ENOEXEC),
    row("bare name longer than a file name may be", lambda c: ["p" * 256], FAILED,
        errno.ENAMETOOLONG),
    row("path longer than a path may be", lambda c: ["/" + "d/" * 2100 + "p"], FAILED,
        errno.ENAMETOOLONG),
    row("early PATH match without execute permission, later one runs", lambda c: ["prog pid"],
        RAN, child=pid_line, path_first=True),
    # A match that cannot run is what the user is told of, not "not found",
    # though the entries after it have none.
    row("PATH's one match without execute permission", lambda c: ["prog pid"], FAILED,
        errno.EACCES, path_first=lambda c: [c.path_early]),
    row("longest argument the kernel passes",
        lambda c: [quote(CHILD) + " args " + longest_for_child()], RAN,
        child=lambda pid: args_lines(longest_for_child())),
    row("one byte more than the kernel passes", lambda c: ["x" * (LONGEST_ARGUMENT + 1)],
        REFUSED, errno.E2BIG),
    row("child's arguments beyond the system's limit",
        lambda c: [quote(CHILD) + " args" + " a" * 50000], FAILED, errno.E2BIG,
        stack_limit=512 * 1024),
    row("argument not valid text in the locale",
        lambda c: [quote(CHILD).encode() + b" args caf\xc3\xa9-\xff\xfe-\x80"], RAN,
        child=args_lines(b"caf\xc3\xa9-\xff\xfe-\x80"), env={"LC_ALL": "C.UTF-8"}),
    # A character cut short by the argument's end: its bytes, each escaped
    # on its own, are what the child gets, and nothing the converter held
    # of them runs on into the next.
    row("argument ending inside a character",
        lambda c: [quote(CHILD).encode() + b" args caf\xe6\x97"], RAN,
        child=args_lines(b"caf\xe6\x97"), env={"LC_ALL": "C.UTF-8"}),
    row("argument with U+0080, the first character past ASCII",
        lambda c: [quote(CHILD).encode() + b" args a\xc2\x80z"], RAN,
        child=args_lines(b"a\xc2\x80z"), env={"LC_ALL": "C.UTF-8"}),
    row("argument not text in the C locale",
        lambda c: [quote(CHILD).encode() + b" args caf\xc3\xa9-\xff\xfe-\x80"], RAN,
        child=args_lines(b"caf\xc3\xa9-\xff\xfe-\x80"), env={"LC_ALL": "C"}),
    row("program name not valid text in the C locale", lambda c: [b"no-such-\xff\xfe"], FAILED,
        errno.ENOENT, env={"LC_ALL": "C"}),
    row("program path with spaces, quoted", lambda c: [quote(c.spaced) + " pid"], RAN,
        child=pid_line),
    row("program path with spaces, unquoted", lambda c: [c.spaced + " pid"], FAILED,
        errno.ENOENT),
    row("%1 and %s in the invocation name stay literal", lambda c: [], USAGE,
        argv0="%1%s%n%d%ls-launcher"),
    row("%1 and %s in a missing program stay literal", lambda c: ["%1%s%n%d%%"], FAILED,
        errno.ENOENT),
    row("%1 and %s reach the child literally", child_cmd("args %1 %s %n %%"), RAN,
        child=args_lines("%1", "%s", "%n", "%%")),
    # Faults.
    row("child killed by a signal", child_cmd("signal 9"), RAN, child=[]),
    row("child terminated by a signal", child_cmd("signal 15"), RAN, child=[]),
    row("standard output full", probe_cmd, RAN, fds=AS_DIRECT, stdout_to="/dev/full"),
    row("standard output a pipe without reader, SIGPIPE ignored", probe_cmd, RAN, fds=AS_DIRECT,
        stdout_to=BROKEN_PIPE, sigpipe_ignored=True),
    row("SIGCHLD ignored at start", child_cmd("exit 0"), RAN, child=[], sigchld_ignored=True),
    row("SIGCHLD ignored, child killed", child_cmd("signal 9"), RAN, child=[],
        sigchld_ignored=True),
    # The child of a failed exec is reaped by the kernel itself here.
    row("SIGCHLD ignored, missing program", lambda c: ["no-such-program"], FAILED, errno.ENOENT,
        sigchld_ignored=True),
    row("SIGCHLD ignored: passed on, and the child awaited until released", lambda c: [
        quote(CHILD) + " sigchld wait-fifo " + quote(c.fifo)], RAN,
        child=["sigchld ignored\n", texts.CHILD_DONE], sigchld_ignored=True,
        hold=waits_for_held_child),
    row("20 extra inheritable descriptors", child_cmd("fds"), RAN, child=AS_DIRECT,
        extra_fds=20),
    row("stopped and continued while waiting", lambda c: [
        quote(CHILD) + " wait-fifo " + quote(c.fifo)], RAN, child=[texts.CHILD_DONE],
        hold=stop_and_continue),
    row("failed start with standard error closed", lambda c: ["no-such-program"], FAILED,
        errno.ENOENT, closed=(2,)),
    row("failed start with standard output closed", lambda c: ["no-such-program"], FAILED,
        errno.ENOENT, closed=(1,)),
    # A descriptor limit that leaves the launcher one descriptor beyond 0-2
    # (the dynamic loader needs one to start any program): too few for a
    # pipe of its own.
    row("descriptor limit 4", child_cmd("fds"), RAN, child=AS_DIRECT, nofile=4),
    row("descriptor limit 4, missing program", lambda c: ["no-such-program"], FAILED,
        errno.ENOENT, nofile=4),
    row("descriptor limit 3 with standard input closed", probe_cmd, RAN, fds=AS_DIRECT,
        closed=(0,), nofile=3,
        unsanitized="the sanitizer runtime loops in its start-up at this limit"),
] + [
    row("standard descriptors %s closed" % "+".join(map(str, closed)), probe_cmd, RAN,
        fds=AS_DIRECT, closed=closed)
    for n in (1, 2, 3) for closed in itertools.combinations(ALL_STD, n)
]


def case_environment(ctx, case):
    """The environment one case's launcher runs in."""
    env = dict(os.environ)
    env.update(case.get("env", {}))
    path_first = case.get("path_first")
    if path_first:
        first = path_first(ctx) if callable(path_first) else [ctx.path_early, ctx.path_late]
        env["PATH"] = os.pathsep.join(first + [env.get("PATH", "")])
    if case.get("stack_limit"):
        env = {"PATH": env.get("PATH", "/usr/bin:/bin")}
    return env


def direct_argv(ctx, case):
    """The program a case's launcher starts, as a direct start runs it: the
    probe, or the fixture child listing its descriptors."""
    return [PROBE, "fds-to", ctx.fds_file] if case.get("fds") is AS_DIRECT else [CHILD, "fds"]


def launch(ctx, case, direct=False):
    """Runs one case's launcher with no controlling terminal, or with
    direct the program it starts, in its place and without the extra
    descriptors; returns the launcher's Result (launcher_harness), or the
    program's Ran."""
    args = case["cmdline"](ctx)
    env = case_environment(ctx, case)
    closed = case.get("closed", ())
    stack_limit = case.get("stack_limit")
    nofile = case.get("nofile")
    sigchld_ignored = case.get("sigchld_ignored", False)
    sigpipe_ignored = case.get("sigpipe_ignored", False)

    def prepare():
        for fd in closed:
            os.close(fd)
        if sigchld_ignored:
            signal.signal(signal.SIGCHLD, signal.SIG_IGN)
        if sigpipe_ignored:
            signal.signal(signal.SIGPIPE, signal.SIG_IGN)
        if stack_limit:
            resource.setrlimit(resource.RLIMIT_STACK,
                               (stack_limit, resource.getrlimit(resource.RLIMIT_STACK)[1]))
        if nofile:
            resource.setrlimit(resource.RLIMIT_NOFILE,
                               (nofile, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))

    hold = case.get("hold")

    def while_running(proc):
        writer = harness.open_fifo_writer(ctx.fifo, proc)
        try:
            hold(proc)
        finally:
            os.close(writer)

    pipes = [os.pipe() for _ in range(0 if direct else case.get("extra_fds", 0) // 2)]
    extra = [fd for pair in pipes for fd in pair]
    stdout = subprocess.PIPE
    if case.get("stdout_to") is BROKEN_PIPE:
        read_end, write_end = os.pipe()
        os.close(read_end)
        stdout = os.fdopen(write_end, "wb")
    elif case.get("stdout_to"):
        stdout = open(case["stdout_to"], "wb")
    if hold:
        os.mkfifo(ctx.fifo)
    try:
        if direct:
            return harness.run(direct_argv(ctx, case), stdout=stdout, env=env,
                               preexec_fn=prepare)
        return TARGET.run(args, argv0=case.get("argv0"), stdout=stdout, env=env, pass_fds=extra,
                          preexec_fn=prepare, while_running=while_running if hold else None)
    finally:
        for fd in extra:
            os.close(fd)
        if stdout is not subprocess.PIPE:
            stdout.close()
        if hold:
            os.unlink(ctx.fifo)


class BadInputAndFaults(unittest.TestCase):
    """Every case of the table, a test each, with what a user would expect
    of it."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="launcher-reliability-")
        self.ctx = make_context(self.dir)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def check(self, case):
        if TARGET.sanitized and case.get("unsanitized"):
            self.skipTest(case["unsanitized"])
        if not TARGET.gives("shared_child_start") and case.get("nofile"):
            self.skipTest(NEEDS_SHARED_START)
        harness.skip_without_locales(self, case.get("env", {}))
        if case["outcome"] == REFUSED:
            with self.assertRaises(OSError) as raised:
                launch(self.ctx, case)
            self.assertEqual(raised.exception.errno, case["code"])
            return
        expected_child = case["child"]
        expected_fds = None
        if AS_DIRECT in (expected_child, case.get("fds")):
            ran = launch(self.ctx, case, direct=True)
            if ran.status != 0:
                # Where the program cannot even start directly (a preloaded
                # library holding the one descriptor the limit leaves),
                # nothing can be told of the launcher.
                self.skipTest("the program started directly fails here: %r" % ran.err)
            expected_child = ran.out.decode().splitlines(keepends=True)
            if case.get("fds") is AS_DIRECT:
                with open(self.ctx.fds_file) as f:
                    expected_fds = f.read()
        if os.path.exists(self.ctx.fds_file):
            os.unlink(self.ctx.fds_file)
        result = launch(self.ctx, case)
        closed = case.get("closed", ())
        stdout_seen = 1 not in closed and not case.get("stdout_to")
        head = texts.head(result.pid, result.pid)
        err = "".join(result.boxes)
        if case["outcome"] == USAGE:
            self.assertEqual(result.text, head + texts.usage(case["argv0"]))
            self.assertEqual(err, "")
            self.assertEqual(result.status, 1)
        elif case["outcome"] == FAILED:
            if stdout_seen:
                self.assertEqual(result.text, head + texts.STARTING)
            self.assertEqual(err, "" if 2 in closed else box(case["code"],
                                                             case_environment(self.ctx, case)))
            self.assertEqual(result.status, 1)
        else:
            if stdout_seen:
                pid = child_pid_of(result.narration)
                self.assertEqual(result.narration, normal_narration(result.pid, result.narration))
                self.assertEqual(result.child, expected_child(pid) if callable(expected_child)
                                 else list(expected_child))
            if 2 not in closed:
                self.assertEqual(err, "")
            self.assertEqual(result.status, 0)
        if expected_fds is not None:
            with open(self.ctx.fds_file) as f:
                self.assertEqual(f.read(), expected_fds)
        # The launcher's session is empty once it has ended: no child left.
        self.assertEqual(host_proc.session_members(result.pid), [])


harness.case_tests(BadInputAndFaults, TABLE, lambda case: case["name"],
                   BadInputAndFaults.check)


# strace as the descriptor cases run it: every process followed, only the
# injected fault in effect, nothing printed.
STRACE = tracing.STRACE
# A host that cannot list the open descriptors (it returns ENOSYS for all
# of them) reaches those below the hard limit alone.
LISTS_DESCRIPTORS = harness.host_gives("marks_descriptors")
NO_LISTING = ("this host has no listing of the open descriptors (POSIX gives none): it "
              "reaches only those below the hard limit, and this one is above it")


def descriptor_case(name, soft, hard, extra, with_proc, refused="ENOSYS", faults=()):
    """A launch with close_range refused with that error (None: as it is),
    descriptors extra open, the limit then lowered to soft (and hard, unless
    None; neither where soft is None), with or without /proc, and the
    further strace faults given ("inject=..."), in every process."""
    return dict(name=name, soft=soft, hard=hard, extra=extra, with_proc=with_proc,
                refused=refused, faults=list(faults))


DESCRIPTOR_CASES = [
    descriptor_case("no /proc, a descriptor above the soft limit", 1024, None, [2000], False),
    # With 0-2 and 5 open, the report pipe takes 3 and 4, the last below the
    # limit, so no descriptor is left to open the listing with.
    descriptor_case("ulimit -n 6, the pipe takes the last free ones, 7 above the limit", 6, 6,
                    [5, 7], True),
    descriptor_case("ulimit -Sn 6, the pipe takes the last free ones, 7 above the soft limit", 6,
                    None, [5, 7], True),
    descriptor_case("no /proc, ulimit -Sn 6, the pipe takes the last free ones", 6, None, [5, 7],
                    False),
    # The first descriptor to keep from the child is 3, in each way of
    # marking them; the scan asks poll about 1024 numbers at a time, from 3.
    descriptor_case("descriptor 3, close_range as it is", None, None, [3], True, refused=None),
    descriptor_case("descriptor 3, close_range refused", None, None, [3], True),
    descriptor_case("no /proc, descriptor 3 and either end of the next poll batches", 4096, None,
                    [3, 1026, 1027, 2050, 2051], False),
    descriptor_case("no /proc, the scan's first poll interrupted", 2048, None, [3, 1027], False,
                    faults=["inject=poll:error=EINTR:when=1"]),
    # poll then finds no number that is no descriptor in the batch.
    descriptor_case("no /proc, a whole poll batch of open descriptors", 2048, None,
                    list(range(1027, 2051)), False),
]


class Descriptors(unittest.TestCase):
    """No descriptor but 0-2 reaches the child, from descriptor 3 up, in
    each way of marking them and in the last fallbacks, where close_range is
    refused (ENOSYS injected with strace): above the soft limit, without
    /proc (every number tried, a batch of them at a time), and when the
    report pipe took the last free descriptors. The child's descriptor limit
    is the caller's."""

    @classmethod
    def setUpClass(cls):
        if shutil.which("strace") is None:
            raise unittest.SkipTest("strace is not installed (scripts/install-deps.sh)")
        probe = subprocess.run(STRACE + ["-e", "inject=close_range:error=ENOSYS", "true"],
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        if probe.returncode != 0:
            raise unittest.SkipTest("strace cannot inject here: %s"
                                    % probe.stderr.decode(errors="replace").strip())

    def wrapper(self, case):
        """What starts the rest of the command with the faults and the limit
        in place, as a user's shell would."""
        if case["soft"] is None:
            limit = "true"
        elif case["hard"] is not None:
            limit = "ulimit -n %d" % case["soft"]
        else:
            limit = "ulimit -Sn %d" % case["soft"]
        faults = case["faults"] + (["inject=close_range:error=" + case["refused"]]
                                   if case["refused"] else [])
        argv = list(STRACE)
        if faults:
            syscalls = [fault.split("=", 1)[1].split(":", 1)[0] for fault in faults]
            argv += ["-e", "trace=" + ",".join(syscalls)]
        for fault in faults:
            argv += ["-e", fault]
        if case["with_proc"]:
            return argv + ["sh", "-c", limit + ' && exec "$@"', "sh"]
        # An empty file system in place of /proc, in a mount namespace of its own.
        return argv + ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                       "mount -t tmpfs none /proc && " + limit + ' && exec "$@"', "sh"]

    def start(self, argv, extra):
        """Runs argv with the extra descriptors open; returns (exit status,
        stdout text, stderr text)."""
        above = max(extra, default=2) + 1

        def aside(fd):
            """fd moved above the extra numbers, close-on-exec."""
            moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, above)
            os.close(fd)
            return moved

        # One this runner inherited (ctest's log is 3) is set aside until
        # the run is over.
        saved = {}
        for fd in extra:
            try:
                saved[fd] = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, above)
            except OSError:
                pass
        source = aside(os.open(os.devnull, os.O_RDONLY))
        try:
            for fd in extra:
                os.dup2(source, fd)
            options = os.environ.get("ASAN_OPTIONS")
            # The sanitizer build's leak check cannot run under ptrace.
            env = dict(os.environ, ASAN_OPTIONS=(options + ":" if options else "")
                       + "detect_leaks=0")
            ran = harness.run(argv, env=env, pass_fds=extra)
        finally:
            for fd in extra:
                os.close(fd)
            os.close(source)
            for fd, moved in saved.items():
                os.dup2(moved, fd)
                os.close(moved)
        return ran.status, ran.out.decode(errors="surrogateescape"), \
            ran.err.decode(errors="surrogateescape")

    def check(self, case):
        if not case["with_proc"] and TARGET.sanitized:
            self.skipTest("the sanitizer runtime reads its options and maps from /proc")
        if case["hard"] is not None and max(case["extra"]) >= case["hard"] \
                and not LISTS_DESCRIPTORS:
            self.skipTest(NO_LISTING)
        extra = case["extra"]
        # Without /proc the child looks for its descriptors one by one.
        child = [CHILD, "nofile"] + (["fds"] if case["with_proc"] else ["fds-below", "4096"])
        wrapper = self.wrapper(case)
        # The same without the launcher: the extra descriptors do reach a
        # program started this way, so a leak would show.
        status, out, err = self.start(wrapper + child, extra)
        if not case["with_proc"] and status != 0 and "unshare" in err:
            self.skipTest("no user and mount namespaces here: " + err.strip())
        self.assertEqual(status, 0, err)
        limits, listed = out.splitlines()
        self.assertTrue(set(extra) <= set(int(fd) for fd in listed.split()[1:]), out)

        # And without the extra descriptors: what the child itself holds.
        status, out, err = self.start(wrapper + child, [])
        self.assertEqual(status, 0, err)
        direct = out.splitlines(keepends=True)

        status, out, err = self.start(wrapper + [LAUNCHER, " ".join([quote(CHILD)] + child[1:])],
                                      extra)
        narration, child_out = texts.split_output(out)
        self.assertEqual(err, "")
        self.assertEqual(child_out, direct)
        parent = texts.ids_of(narration)[0]
        self.assertEqual(narration, normal_narration(parent, narration))
        self.assertEqual(status, 0)


harness.case_tests(Descriptors, DESCRIPTOR_CASES, lambda case: case["name"], Descriptors.check)


# strace following the launcher alone, not its child: only the injected
# fault in effect, nothing printed.
STRACE_LAUNCHER = ["strace", "-qq", "-o", "/dev/null"]
LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_CHILD_SUBREAPER = 36


# Faults in the launcher's own calls: (case, the strace fault, where
# "{report}" stands for the number of the launcher's read of its report
# pipe; whether the program is the fixture, which runs, or a missing one;
# the error of the failed start, None for a normal run).
INTERRUPTED_CASES = [
    ("the wait interrupted", "inject=wait4:error=EINTR:when=1", True, None),
    ("every line's first write interrupted", "inject=write:error=EINTR:when=1+2", True, None),
    ("the read of the exec's report interrupted", "inject=read:error=EINTR:when={report}", True,
     None),
    ("the read of the exec's report interrupted, a missing program",
     "inject=read:error=EINTR:when={report}", False, errno.ENOENT),
    ("the wait for the child of a failed exec interrupted", "inject=wait4:error=EINTR:when=1",
     False, errno.ENOENT),
    # A pipe takes the report's four bytes whole; a read that gives fewer
    # holds no error number, whatever was or was not started.
    ("a short report from the exec, a missing program", "inject=read:retval=2:when={report}",
     False, errno.EIO),
    ("a short report from the exec, a program that ran", "inject=read:retval=2:when={report}",
     True, errno.EIO),
]


class Interrupted(unittest.TestCase):
    """A call of the launcher's own interrupted (EINTR, as a sandbox's
    seccomp filter may return it) or cut short, injected with strace: it is
    made again and the run goes on as if nothing had happened, and a report
    of the exec that came short fails the start with EIO. Nothing is left
    behind either way. (The kernel itself restarts these calls, in a
    launcher that installs no handler, after a stop and continue and when a
    tracer attaches: only such a fault makes them fail with EINTR.)"""

    @classmethod
    def setUpClass(cls):
        if shutil.which("strace") is None:
            raise unittest.SkipTest("strace is not installed (scripts/install-deps.sh)")
        probe = subprocess.run(STRACE_LAUNCHER + ["-e", "inject=read:error=EINTR:when=1000",
                                                  "true"],
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        if probe.returncode != 0:
            raise unittest.SkipTest("strace cannot inject here: %s"
                                    % probe.stderr.decode(errors="replace").strip())

    def report_read(self, argv):
        """Which of the launcher's reads, counted from 1, reads its report
        pipe in a run of argv, as strace counts them."""
        with tempfile.NamedTemporaryFile(mode="r", prefix="launcher-reads-") as trace:
            harness.run(["strace", "-qq", "-y", "-e", "trace=read", "-o", trace.name] + argv,
                        env=tracing.traced_environment())
            reads = [line for line in trace.read().splitlines() if line.startswith("read(")]
        return next(i + 1 for i, line in enumerate(reads) if "<pipe:[" in line)

    def check(self, case):
        _, fault, runs, code = case
        argv = [LAUNCHER, quote(CHILD) + " exit 0" if runs else harness.MISSING]
        if "{report}" in fault:
            fault = fault.format(report=self.report_read(argv))
        syscall = fault.split("=", 1)[1].split(":", 1)[0]
        # Whatever the launcher leaves behind becomes this process's child.
        LIBC.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        try:
            ran = harness.run(STRACE_LAUNCHER + ["-e", "trace=" + syscall, "-e", fault] + argv,
                              env=tracing.traced_environment())
            try:
                left = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                left = None
        finally:
            LIBC.prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)
        out, err = ran.out.decode(), ran.err.decode()
        parent = texts.ids_of(out)[0]
        if code is None:
            narration, child = texts.split_output(out)
            self.assertEqual(narration, normal_narration(parent, narration))
            self.assertEqual(child, [])
            self.assertEqual(err, "")
            self.assertEqual(ran.status, 0)
        else:
            self.assertEqual(out, texts.head(parent, parent) + texts.STARTING)
            self.assertEqual(err, box(code))
            self.assertEqual(ran.status, 1)
        self.assertIsNone(left, "a process was left behind")


harness.case_tests(Interrupted, INTERRUPTED_CASES, lambda case: case[0], Interrupted.check)


class Load(unittest.TestCase):
    """Many launchers at once, and many failed starts in a row."""

    LAUNCHERS = 200
    # Forty starts of each of the five failures: what a failed start leaves
    # open or behind every time shows at its first; the repeats are for what
    # it leaves only now and then (a child not reaped or a descriptor kept in
    # one start of sixteen, whatever the failure, goes unseen in about one
    # run of 400,000).
    FAILED_STARTS = 200
    BOUND_S = 300

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="launcher-load-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_many_launchers_at_once(self):
        fds_before = host_proc.descriptors(os.getpid())
        start = time.monotonic()
        fifos = [os.path.join(self.dir, "fifo%d" % i) for i in range(self.LAUNCHERS)]
        procs, writers = [], []
        try:
            for fifo in fifos:
                os.mkfifo(fifo)
                procs.append(subprocess.Popen(
                    [LAUNCHER, quote(CHILD) + " wait-fifo " + quote(fifo)],
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                    start_new_session=True))
            # Every child has its FIFO open and every launcher waits: all of
            # them are held at once.
            for proc, fifo in zip(procs, fifos):
                writers.append(harness.open_fifo_writer(fifo, proc))
            for proc in procs:
                wait_until(lambda: host_proc.in_wait(proc.pid), "launcher %d to wait" % proc.pid)
            held = sum(1 for proc in procs if host_proc.in_wait(proc.pid))
            self.assertEqual(held, self.LAUNCHERS)
        finally:
            for fd in writers:
                os.close(fd)
        end = start + self.BOUND_S
        for proc in procs:
            try:
                out, _ = proc.communicate(timeout=max(1, end - time.monotonic()))
            except subprocess.TimeoutExpired:
                for other in procs:
                    other.kill()
                raise
            narration, child = texts.split_output(out.decode())
            self.assertEqual(narration, normal_narration(proc.pid, narration))
            self.assertEqual(child, [texts.CHILD_DONE])
            self.assertEqual(proc.returncode, 0)
        elapsed = time.monotonic() - start
        self.assertLess(elapsed, self.BOUND_S)
        # No zombie: every launcher was reaped here and no child of theirs
        # is left in their sessions.
        with self.assertRaises(ChildProcessError):
            os.waitpid(-1, os.WNOHANG)
        for proc in procs:
            self.assertEqual(host_proc.session_members(proc.pid), [])
        self.assertEqual(host_proc.descriptors(os.getpid()), fds_before)
        print("load: %d launchers held at once, all done in %.1f s"
              % (held, elapsed), file=sys.stderr)

    def test_failed_starts_in_a_row(self):
        # Each launcher is caught at its very end: the box's line on
        # standard error is its last write, after the failed start, and
        # standard error is a full pipe, so that write blocks; what it still
        # holds then is all it would ever leave open.
        not_executable = os.path.join(self.dir, "no-x-bit")
        with open(not_executable, "w") as f:
            f.write("#!/bin/sh\n")
        failures = [(harness.MISSING, errno.ENOENT),
                    (quote(not_executable), errno.EACCES), ("/etc/passwd/x", errno.ENOTDIR),
                    ("p" * 256, errno.ENAMETOOLONG), ("", errno.ENOENT)]
        fds_before = host_proc.descriptors(os.getpid())
        launcher_fds = set()
        start = time.monotonic()
        for i in range(self.FAILED_STARTS):
            cmdline, code = failures[i % len(failures)]
            read_end, write_end = os.pipe()
            filler = os.open("/proc/self/fd/%d" % write_end, os.O_WRONLY | os.O_NONBLOCK)
            filled = 0
            try:
                while True:
                    filled += os.write(filler, b"." * 65536)
            except BlockingIOError:
                pass
            try:
                proc = subprocess.Popen([LAUNCHER, cmdline], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=write_end,
                                        start_new_session=True)
            finally:
                os.close(write_end)
            try:
                # The kernel's name for the wait differs between versions.
                wait_until(lambda: host_proc.proc_field(proc.pid, "wchan").endswith("pipe_write"),
                           "the launcher's last write")
                launcher_fds.add(tuple(host_proc.descriptors(proc.pid)))
                children = host_proc.proc_field(proc.pid, "task/%d/children" % proc.pid).split()
                self.assertEqual(children, [], "a child left behind")
            except BaseException:
                proc.kill()
                proc.wait()
                raise
            finally:
                os.close(filler)
            err = b""
            while True:
                chunk = os.read(read_end, 65536)
                if not chunk:
                    break
                err += chunk
            os.close(read_end)
            out = proc.stdout.read()
            proc.stdout.close()
            self.assertEqual(proc.wait(timeout=TIMEOUT), 1)
            self.assertEqual(out.decode(), texts.head(proc.pid, proc.pid) + texts.STARTING)
            self.assertEqual(err[filled:].decode(), box(code))
            self.assertEqual(host_proc.session_members(proc.pid), [])
        # What any program started here holds by itself (a preloaded
        # library's own, such as faketime's), as the fixture child lists
        # them: nothing more.
        listed = harness.run([CHILD, "fds"]).out.decode().split()[1:]
        self.assertEqual(launcher_fds, {tuple(sorted(int(fd) for fd in listed))})
        self.assertEqual(host_proc.descriptors(os.getpid()), fds_before)
        with self.assertRaises(ChildProcessError):
            os.waitpid(-1, os.WNOHANG)
        print("failed starts: %d in %.1f s, launcher descriptors at exit %s every time, "
              "this process %d before and after"
              % (self.FAILED_STARTS, time.monotonic() - start, list(launcher_fds.pop()),
                 len(fds_before)),
              file=sys.stderr)


class Memory(unittest.TestCase):
    """The launcher's memory does not grow with what it never reads: an
    environment that a direct start takes under a tight address-space limit
    (prlimit --as) is no reason to fail; and where memory does run out, the
    one line on standard error names what was being read."""

    ADDRESS_SPACE = 6144000
    # 1.2 MB in variables of 100 bytes, as many tools' environments grow.
    LARGE = {"LAUNCHER_PAD_%05d" % i: "x" * 80 for i in range(12000)}

    def start(self, argv, env):
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (self.ADDRESS_SPACE, self.ADDRESS_SPACE))
        return harness.run(argv, env=env, preexec_fn=limit)

    def setUp(self):
        if TARGET.sanitized:
            self.skipTest("the sanitizer runtime reserves more address space than the limit")

    def test_large_environment_under_an_address_space_limit(self):
        env = dict(os.environ, **self.LARGE)
        direct = self.start(["/bin/true"], env)
        if direct.status != 0:
            self.skipTest("a direct start fails at this limit here: %r" % direct.err)
        ran = self.start([LAUNCHER, "/bin/true"], env)
        self.assertEqual(ran.err, b"")
        narration = ran.out.decode()
        self.assertEqual(narration, normal_narration(ran.pid, narration))
        self.assertEqual(ran.status, 0)

    def test_arguments_beyond_memory_are_named(self):
        # The arguments alone, as wide text, take more than the limit leaves.
        args = ["a" * 100000] * 12
        direct = self.start(["/bin/true"] + args, dict(os.environ))
        if direct.status != 0:
            self.skipTest("a direct start fails at this limit here: %r" % direct.err)
        ran = self.start([LAUNCHER] + args, dict(os.environ))
        self.assertEqual((ran.status, ran.out, ran.err),
                         (1, b"", b"launcher: out of memory while reading the command line\n"))


class Interrupts(unittest.TestCase):
    """Ctrl-C at the console gets the platform's default handling."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="launcher-interrupt-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_ctrl_c_ends_launcher_and_child(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        with harness.Terminal([LAUNCHER, quote(CHILD) + " wait-fifo " + quote(fifo)]) as term:
            seen = term.read_until(texts.WAITING.encode().replace(b"\n", b"\r\n"))
            child = child_pid_of(seen.decode())
            os.write(term.master, b"\x03")
            self.assertEqual(term.wait(), -signal.SIGINT)
        # The child got the same interrupt; whoever inherited it reaps it.
        wait_until(lambda: host_proc.state_of(child) in ("", "Z"), "the child to end")
        wait_until(lambda: host_proc.session_members(term.pid) == [], "the session to empty")

    def test_ctrl_c_at_the_box(self):
        with harness.Terminal([LAUNCHER, harness.MISSING]) as term:
            term.read_until(texts.BUTTON.encode())
            modes = termios.tcgetattr(term.master)
            os.write(term.master, b"\x03")
            self.assertEqual(term.wait(), -signal.SIGINT)
            # The box never changes the terminal's modes.
            self.assertEqual(termios.tcgetattr(term.master), modes)


# Every line the launcher and the fixture child's "wait-stdin" mode write,
# whole; a torn line matches none of them.

POLL_SYSCALLS = ()  # this architecture's numbers for poll and ppoll, from the probe


def in_poll(pid):
    return host_proc.in_poll(pid, POLL_SYSCALLS)


def without_locale(extra=None):
    """The caller's environment with no locale setting, so the C locale."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("LANG", "LANGUAGE") and not k.startswith("LC_")}
    env.update(extra or {})
    return env


class Output(unittest.TestCase):
    """What the launcher prints always arrives: in order in a file, the
    box's line after the narration, waited out on a non-blocking pipe, and
    byte for byte. (One write per line, whole lines among many launchers
    and the lines kept when the launcher is killed are in the end-to-end
    table, tests/e2e/launcher_cases.py.)"""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="launcher-output-")
        self.fifo = os.path.join(self.dir, "fifo")
        self.log = os.path.join(self.dir, "log")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start_waiting(self, stderr=subprocess.DEVNULL):
        """A launcher with standard output to the log, whose child waits on
        the FIFO; returns it and the FIFO's writer once it waits."""
        os.mkfifo(self.fifo)
        with open(self.log, "wb") as out:
            proc = subprocess.Popen([LAUNCHER, quote(CHILD) + " wait-fifo " + quote(self.fifo)],
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=stderr,
                                    start_new_session=True)
        try:
            writer = harness.open_fifo_writer(self.fifo, proc)
            wait_until(lambda: host_proc.in_wait(proc.pid), "the launcher's wait")
        except BaseException:
            proc.kill()
            proc.wait()
            raise
        return proc, writer

    def logged(self):
        with open(self.log) as f:
            return f.read()

    def test_order_in_a_file(self):
        proc, writer = self.start_waiting()
        try:
            before = self.logged()
        finally:
            os.close(writer)
        self.assertEqual(proc.wait(timeout=TIMEOUT), 0)
        pid = child_pid_of(before)
        self.assertEqual(before, texts.head(proc.pid, proc.pid) + texts.started(pid, pid))
        self.assertEqual(self.logged(), before + texts.CHILD_DONE + texts.NORMAL_TAIL)

    def test_box_line_after_the_narration(self):
        # 2>&1 into a file, no controlling terminal: the box is a line on
        # standard error.
        with open(self.log, "wb") as out:
            ran = harness.run([LAUNCHER, harness.MISSING], stdout=out, stderr=out)
        self.assertEqual(ran.status, 1)
        self.assertEqual(self.logged(), texts.head(ran.pid, ran.pid) + texts.STARTING
                         + box(errno.ENOENT))

    def test_full_non_blocking_pipe_read_late(self):
        # Nothing is read until the launcher waits for the pipe to take
        # more: its child left it full and non-blocking.
        result = TARGET.run([quote(CHILD) + " fill-stdout"], while_running=lambda proc: wait_until(
            lambda: in_poll(proc.pid), "the launcher to wait on its output"))
        self.assertEqual(result.narration, normal_narration(result.pid, result.narration))
        self.assertEqual(set(result.child), {"f" * 63 + "\n"})
        self.assertGreaterEqual(len(result.child) * 64, 4096)
        self.assertEqual(result.boxes, [])
        self.assertEqual(result.status, 0)

    def test_program_name_bytes(self):
        # (name, the program's file name, locale variables)
        table = [
            ("UTF-8 name, C locale", b"l\xc3\xa4unch", {}),
            ("UTF-8 name, C.UTF-8", b"l\xc3\xa4unch", {"LANG": "C.UTF-8"}),
            ("lone 0xFF byte, C locale", b"x\xffy", {}),
            ("lone 0xFF byte, C.UTF-8", b"x\xffy", {"LC_ALL": "C.UTF-8"}),
            ("Latin-1 byte, C.UTF-8", b"caf\xe9", {"LC_CTYPE": "C.UTF-8"}),
        ]
        for name, file_name, env in table:
            with self.subTest(name):
                harness.skip_without_locales(self, env)
                path = os.path.join(self.dir.encode(), file_name)
                os.symlink(LAUNCHER, path)
                try:
                    ran = harness.run([path], env=without_locale(env))
                finally:
                    os.unlink(path)
                self.assertEqual(ran.status, 1)
                self.assertEqual(ran.out, texts.head(ran.pid, ran.pid).encode()
                                 + texts.USAGE.encode() % (path, path))
                self.assertEqual(ran.err, b"")

    def test_sigpipe_keeps_the_default(self):
        # Like any Unix tool, the launcher ends at its first line when
        # nobody reads its output any more; it has started nothing.
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            ran = harness.run([LAUNCHER, quote(CHILD) + " exit 0"], stdout=write_end)
        finally:
            os.close(write_end)
        self.assertEqual(ran.status, -signal.SIGPIPE)
        self.assertEqual(ran.err, b"")


VALGRIND_ERROR = 99


# Each path valgrind runs: (name, the launcher's arguments, its exit status).
VALGRIND_PATHS = [
    ("usage, no argument", [], 1),
    ("usage, three arguments", ["a", "b", "c"], 1),
    ("failed start, empty command line", [""], 1),
    ("failed start, blank command line", [" \t "], 1),
    ("failed start, missing program", [harness.MISSING], 1),
    ("failed start, not a program", ["/etc/hostname"], 1),
    ("normal run", [quote("{child}") + " exit 0"], 0),
    ("child with an exit code", [quote("{child}") + " exit 3"], 0),
    ("child killed by a signal", [quote("{child}") + " signal 9"], 0),
    ("arguments and bytes that are no text", [quote("{child}") + ' args "a b" c\\"d \udcff'],
     0),
]


class Valgrind(unittest.TestCase):
    """Every path under memcheck, a test each: no error, nothing lost or
    left reachable, only the standard descriptors open at exit. Output is
    not compared here (the other suites do), only the launcher's own log
    and status."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="launcher-valgrind-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def command(self):
        return [VALGRIND, "--leak-check=full", "--show-leak-kinds=all",
                "--errors-for-leak-kinds=all", "--error-exitcode=%d" % VALGRIND_ERROR,
                "--track-fds=yes", "--trace-children=no",
                "--log-file=" + os.path.join(self.dir, "vg.%p.log"), LAUNCHER]

    def read_log(self, pid):
        path = os.path.join(self.dir, "vg.%d.log" % pid)
        with open(path) as f:
            return path, f.read()

    def check_log(self, pid):
        path, log = self.read_log(pid)
        self.assertIn("ERROR SUMMARY: 0 errors", log, log)
        self.assertIn("All heap blocks were freed -- no leaks are possible", log, log)
        # Valgrind lists its own log among the descriptors open at exit, and
        # those any program here holds by itself (a preloaded library's, as
        # faketime's), which the fixture child under valgrind shows.
        self.assertRegex(log, r"FILE DESCRIPTORS: \d+ open \(3 std\) at exit", log)
        self.assertEqual(sorted(re.findall(r"Open file descriptor \d+: (.*)", log)),
                         sorted([path] + self.held_by_any()), log)

    def held_by_any(self):
        """The descriptors valgrind shows open at the exit of the fixture
        child, started by it directly, but its own log."""
        if not hasattr(Valgrind, "held"):
            command = self.command()
            ran = harness.run(command[:-1] + [CHILD, "exit", "0"])
            self.assertEqual(ran.status, 0, ran.err)
            path, log = self.read_log(ran.pid)
            Valgrind.held = [name for name in re.findall(r"Open file descriptor \d+: (.*)", log)
                             if name != path]
        return Valgrind.held

    def check_path(self, path):
        _, args, status = path
        ran = harness.run(self.command() + [a.replace("{child}", CHILD) for a in args])
        self.assertEqual(ran.status, status, ran.err)
        self.check_log(ran.pid)

    def test_usage_line_longer_than_the_stack_buffer(self):
        # A line the layer's wprintf cannot format on its stack takes a
        # heap block, which it frees.
        name = os.path.join(self.dir, "l" * 250)
        os.symlink(LAUNCHER, name)
        ran = harness.run(self.command()[:-1] + [name])
        self.assertEqual(ran.status, 1, ran.err)
        self.check_log(ran.pid)

    def test_box_on_a_terminal(self):
        with harness.Terminal(self.command() + [""]) as term:
            term.read_until(texts.BUTTON.encode())
            self.assertEqual(term.dismiss(), 1)
        self.check_log(term.pid)


harness.case_tests(Valgrind, VALGRIND_PATHS, lambda path: path[0], Valgrind.check_path)


def configure(options):
    global TARGET, LAUNCHER, CHILD, PROBE, VALGRIND, POLL_SYSCALLS
    TARGET = harness.NativeTarget(options.launcher, options.child)
    POLL_SYSCALLS = tuple(subprocess.run([options.probe, "poll-syscalls"], capture_output=True,
                                         text=True, timeout=TIMEOUT, check=True).stdout.split())
    LAUNCHER, CHILD, PROBE, VALGRIND = options.launcher, options.child, options.probe, \
        options.valgrind


if __name__ == "__main__":
    harness.main(configure, paths=("--launcher", "--child", "--probe"),
                 optional_paths=("--valgrind",))
