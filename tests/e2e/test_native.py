"""End-to-end tests of the native launcher: the cases every build passes,
and the native build's own, on the real binary, a real child (the
fixture), real descriptors, FIFOs and a pseudo-terminal.

Run: test_native.py --launcher build/native/launcher --child build/native/tests/fixture_child
"""

import ctypes
import errno
import locale
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import termios
import unicodedata
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import host_proc  # noqa: E402  (the harness is found through the path above)
import job_control  # noqa: E402
import launcher_cases as cases  # noqa: E402
import launcher_harness as harness  # noqa: E402
import launcher_texts as texts  # noqa: E402
import pseudo_terminal  # noqa: E402
import tracing  # noqa: E402

TARGET = None  # the NativeTarget of the build under test, made by main()
TIMEOUT = harness.TIMEOUT
MISSING = harness.MISSING
quote = harness.quote


def box_text(env=None):
    """The box of a failed start of MISSING, its system text in the locale
    env selects (the test's own by default)."""
    return texts.failed(texts.CREATE_PROCESS, errno.ENOENT, TARGET.strerror(errno.ENOENT, env))


def box_line(env=None):
    """The line the box is without a terminal."""
    return texts.CAPTION + ": " + box_text(env)


def encoded(text):
    """A text as the launcher writes its bytes."""
    return text.encode("utf-8", "surrogateescape")


class Ends(cases.Ends):
    """The four ends of a run, their narration and exit statuses."""

    def test_usage_shows_invocation_name(self):
        name = "launcher-\u00e9\u00e8-\u65e5\u672c"
        env = dict(os.environ, LC_ALL="C.UTF-8")
        harness.skip_without_locales(self, env)
        result = TARGET.run([], argv0=name, env=env)
        self.assertEqual(result.text, self.head(result) + texts.usage(name))

    def test_child_found_on_path(self):
        env = dict(os.environ, PATH=os.path.dirname(TARGET.child) + os.pathsep + os.environ["PATH"])
        result = TARGET.run([os.path.basename(TARGET.child) + " pid"], env=env)
        self.assert_normal_run(result, ["child pid %d\n" % texts.child_pid_of(result.narration)])


class Arguments(cases.Arguments):
    """What the child receives from the one command line, and how the
    launcher prints a name that is no ASCII."""

    def test_non_ascii_prints_whole(self):
        name = "/tmp/\u00fcber-\u65e5\u672c"
        env = dict(os.environ, LC_ALL="C.UTF-8")
        harness.skip_without_locales(self, env)
        result = TARGET.run([quote(TARGET.child) + " exit 0"], argv0=name, env=env)
        self.assertIn(texts.NORMAL_TAIL, result.text)
        result = TARGET.run(["a", "b"], argv0=name, env=env)
        self.assertEqual(result.text, self.head(result) + texts.usage(name))

    def test_text_beyond_ascii_reaches_the_child_as_its_characters(self):
        # Latin, Cyrillic, CJK and a character outside the BMP (a surrogate
        # pair in UTF-16), decoded by the launcher and encoded again for a
        # child of its own processor, which decodes them in the same locale:
        # a conversion that took a byte order for granted would scramble
        # them on a machine of the other one (s390x is big-endian).
        words = ["\u00fcber", "\u0416\u0443\u043a", "\u65e5\u672c", "go\U0001F600"]
        env = dict(os.environ, LC_ALL="C.UTF-8")
        harness.skip_without_locales(self, env)
        cmdline = quote(TARGET.child) + " wargs " + " ".join(words)
        result = TARGET.run([cmdline.encode("utf-8")], env=env)
        self.assert_normal_run(result, ["warg %d: %s\n" % (i, " ".join("U+%04X" % ord(c)
                                                                      for c in word))
                                        for i, word in enumerate(words)])


class Output(cases.Output):
    """What the launcher prints always arrives, and a line of any length
    in one write."""

    def one_write_runs(self):
        long_name = "n" * 100000

        def usage(result):
            (parent, thread), = cases.launchers_in(result.text, 1, self)
            return [(parent, texts.head(parent, thread) + texts.usage(long_name), "")]

        return super().one_write_runs() + [
            ("usage, a 100,000-character program name", [], {"argv0": long_name}, usage)]


# Character sets: one installed locale of each that the C library has, and
# what its characters are made of.

HERE = os.path.dirname(os.path.abspath(__file__))
# The documents that say where the splitting differs, and how their
# statement names the character sets.
SPLITTING_DOCUMENTS = [os.path.join(HERE, "..", "..", name)
                       for name in ("README.md", "docs/launcher.1", "docs/README-linux.txt")]
SPLITTING_STATEMENT = re.compile(r"the character sets ((?:[A-Z0-9-]+, )*[A-Z0-9-]+ and [A-Z0-9-]+)")
LC_CTYPE_MASK = 1 << locale.LC_CTYPE


def installed_charsets():
    """{character set: the first of its locales}, for every locale that
    `locale -a` lists and this Python's C library (glibc) loads."""
    try:
        names = subprocess.run(["locale", "-a"], capture_output=True, text=True,
                               timeout=TIMEOUT, check=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        return {}
    found = {}
    saved = locale.setlocale(locale.LC_CTYPE)
    try:
        for name in sorted(names):
            try:
                locale.setlocale(locale.LC_CTYPE, name)
            except locale.Error:
                continue
            found.setdefault(locale.nl_langinfo(locale.CODESET), name)
    finally:
        locale.setlocale(locale.LC_CTYPE, saved)
    return found


def skip_without_charsets(test):
    """The installed charsets; the test skips where locales-all, which has
    one locale of each character set, is missing."""
    charsets = installed_charsets()
    if len(charsets) < 10:
        test.skipTest("only %d character sets have a locale here (locales-all gives one of "
                      "each)" % len(charsets))
    return charsets


def ascii_trail_lead(name):
    """A byte that, with a backslash or a double quote after it, makes one
    character of the character set of locale name, as the C library reads
    it; None where no character ends in either."""
    LIBC.newlocale.restype = ctypes.c_void_p
    LIBC.newlocale.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p]
    LIBC.uselocale.restype = ctypes.c_void_p
    LIBC.uselocale.argtypes = [ctypes.c_void_p]
    LIBC.freelocale.argtypes = [ctypes.c_void_p]
    LIBC.mbrtowc.restype = ctypes.c_size_t
    LIBC.mbrtowc.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_void_p]
    loaded = LIBC.newlocale(LC_CTYPE_MASK, name.encode(), None)
    if not loaded:
        return None
    before = LIBC.uselocale(loaded)
    try:
        wide = ctypes.create_string_buffer(8)
        for lead in range(0x80, 0x100):
            for trail in b'\\"':
                state = ctypes.create_string_buffer(64)
                if LIBC.mbrtowc(wide, bytes([lead, trail]), 2, state) == 2:
                    return lead
        return None
    finally:
        LIBC.uselocale(before)
        LIBC.freelocale(loaded)


def escaped_bytes(arg):
    """An argument's bytes as the fixture's "args" mode prints them."""
    return "".join("\\\\" if b == 0x5C else chr(b) if 0x20 <= b < 0x7F else "\\x{%X}" % b
                   for b in arg)


def args_bytes_lines(args):
    return ["argc %d\n" % len(args)] + ["arg %d: [%s]\n" % (i, escaped_bytes(a))
                                         for i, a in enumerate(args)]


class CharacterSets(cases.OnTarget):
    """Bytes arrive unchanged in every character set the C library has,
    through the command line to the child and through the usage line to
    standard output; and the splitting differs from the C library's
    reading only where the documents say it does."""

    def test_bytes_unchanged_in_every_character_set(self):
        # Words of random bytes but blanks, quotes and backslashes, which
        # the splitting rules give a meaning; and the bytes that once came
        # back changed: a BIG5-HKSCS character that reads as two, Armenian
        # ARMSCII-8 punctuation that reads as ASCII, and a Hebrew CP1255
        # letter at the very end, which waits for a mark to combine with.
        allowed = [b for b in range(1, 256) if b not in b' \t"\\']
        for charset, name in sorted(skip_without_charsets(self).items()):
            with self.subTest(charset=charset, locale=name):
                rng = random.Random(charset)
                words = [bytes(rng.choice(allowed) for _ in range(rng.randint(1, 8)))
                         for _ in range(80)]
                words += [b"X\x88\x66", b"\xa4\xa5\xa9\xab\xac", b"a\xe0"]
                env = without_locale({"LC_ALL": name})
                cmdline = encoded(quote(TARGET.child)) + b" args " + b" ".join(words)
                result = TARGET.run([cmdline], env=env)
                self.assertEqual(result.child, args_bytes_lines(words))
                self.assertEqual(result.status, 0)
                program = b"".join(words[:12]) + words[-1]
                result = TARGET.run([], argv0=program, env=env)
                self.assertEqual(result.out, encoded(self.head(result))
                                 + texts.USAGE.encode() % (program, program))

    def test_splitting_where_a_character_ends_in_a_backslash(self):
        # In some double-byte character sets a character's second byte can
        # be a backslash: the C library reads it as part of the character,
        # while a C library that lacks the character set (musl knows only
        # UTF-8) reads the bytes alone, and the backslash escapes the quote
        # after it. The documents name those character sets; the statement
        # holds for every installed one.
        statements = []
        for path in SPLITTING_DOCUMENTS:
            with open(path, encoding="utf-8") as f:
                found = SPLITTING_STATEMENT.search(re.sub(r"\s+", " ", f.read().replace(
                    "\\-", "-")))
            self.assertIsNotNone(found, path)
            statements.append(set(re.split(r", | and ", found.group(1))))
        self.assertEqual(len({frozenset(named) for named in statements}), 1, statements)
        named = statements[0]
        for charset, name in sorted(skip_without_charsets(self).items()):
            with self.subTest(charset=charset, locale=name):
                lead = ascii_trail_lead(name)
                self.assertEqual(lead is not None, charset in named)
                if lead is None:
                    continue
                env = without_locale({"LC_ALL": name})
                known = subprocess.run([TARGET.child, "codeset"], env=env, capture_output=True,
                                       text=True, timeout=TIMEOUT,
                                       check=True).stdout.strip() == charset
                cmdline = encoded(quote(TARGET.child)) + b' args "' + bytes([lead]) + b'\\" x'
                result = TARGET.run([cmdline], env=env)
                self.assertEqual(result.child, args_bytes_lines(
                    [bytes([lead]) + b"\\", b"x"] if known else [bytes([lead]) + b'" x']))


class Language(unittest.TestCase):
    """The box's system text is in the user's language, whichever of the
    locale variables says what it is."""

    # Locales whose texts the C library has in another language than
    # English, where its translations are installed (libc-l10n).
    TRANSLATED = ["de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8"]

    def test_error_text_in_the_users_language(self):
        name = next((name for name in self.TRANSLATED if not harness.locale_missing(name)),
                    None)
        if name is None:
            self.skipTest("the C library has none of the locales %s here" % self.TRANSLATED)
        plain = {k: v for k, v in os.environ.items()
                 if k not in ("LANG", "LANGUAGE") and not k.startswith("LC_")}
        for variable in ("LC_ALL", "LC_MESSAGES", "LANG"):
            with self.subTest(variable):
                env = dict(plain, **{variable: name})
                # The text the same C library gives in the same locale.
                shown = subprocess.run([TARGET.child, "strerror", str(errno.ENOENT)],
                                       env=env, capture_output=True, timeout=TIMEOUT, check=True)
                text = shown.stdout.decode("utf-8", "surrogateescape").rstrip("\n")
                if text == TARGET.strerror(errno.ENOENT):
                    self.skipTest("the C library has no translation of its texts for %s here "
                                  "(libc-l10n)" % name)
                result = TARGET.run([MISSING], env=env)
                self.assertEqual(result.boxes, [TARGET.box(texts.failed(
                    texts.CREATE_PROCESS, errno.ENOENT, text))])
                self.assertEqual(result.status, 1)


# A checker child that needs no /proc: the descriptors below 1024 that
# fstat accepts, in the fixture's "fds" format.
FDS_WITHOUT_PROC = ("import os.path as p; print('fds', *[d for d in range(1024) if p.exists(d)])")


# The kernel's own error number for a call to be taken up again once a
# signal without a handler has had its effect: what a read interrupted by a
# stop returns inside the kernel.
ERESTARTSYS = 512


def run_traced(argv, **popen):
    """Runs argv (strace and what it starts) as harness.run does; returns
    (exit status, stdout text, stderr text)."""
    ran = harness.run(argv, env=tracing.traced_environment(), **popen)
    return ran.status, ran.out.decode("utf-8", "surrogateescape"), \
        ran.err.decode("utf-8", "surrogateescape")


class CloseOnExecFallback(unittest.TestCase):
    """The child starts, holding only descriptors 0-2, where close_range or
    its CLOSE_RANGE_CLOEXEC flag is missing or refused: each error a kernel
    or sandbox gives is injected with strace, with many extra inheritable
    descriptors open in the launcher, one of them just below its limit."""

    LIMIT = 512  # the launcher's soft RLIMIT_NOFILE in these runs

    # name, error injected into close_range, and whether /proc is there (or
    # an empty file system stands in its place).
    CASES = [
        ("close_range missing (before Linux 5.9)", "ENOSYS", True),
        ("no CLOSE_RANGE_CLOEXEC (Linux 5.9, 5.10)", "EINVAL", True),
        ("refused by a seccomp profile", "EPERM", True),
        ("no /proc either", "ENOSYS", False),
    ]

    @classmethod
    def setUpClass(cls):
        tracing.skip_unless_strace_injects("close_range")

    def setUp(self):
        # 150 pipes: more /proc/self/fd entries than one read of the listing
        # returns; and the highest descriptor the limit allows.
        pipes = [os.pipe() for _ in range(150)]
        self.extra = [fd for pair in pipes for fd in pair]
        self.extra.append(os.dup2(self.extra[0], self.LIMIT - 1))

    def tearDown(self):
        for fd in self.extra:
            os.close(fd)

    def wrapper(self, error, with_proc):
        """The command that starts what follows it with the fault in place."""
        argv = tracing.STRACE + ["-e", "trace=close_range",
                                 "-e", "inject=close_range:error=" + error]
        if not with_proc:
            argv += ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
                     'mount -t tmpfs none /proc && exec "$@"', "sh"]
        return argv

    def start(self, argv, extra=True):
        """Runs argv under the lowered limit, with the extra descriptors
        unless told not to; returns (exit status, stdout text, stderr
        text)."""
        import resource  # used only here

        def lower_limit():
            hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
            resource.setrlimit(resource.RLIMIT_NOFILE, (self.LIMIT, hard))

        return run_traced(argv, pass_fds=self.extra if extra else [], preexec_fn=lower_limit)

    def test_child_starts_with_standard_descriptors_only(self):
        for name, error, with_proc in self.CASES:
            with self.subTest(name):
                if not with_proc and TARGET.sanitized:
                    self.skipTest("the sanitizer runtime reads its options and maps from /proc")
                if with_proc:
                    child = [TARGET.child, "fds"]
                else:
                    child = [sys.executable, "-S", "-c", FDS_WITHOUT_PROC]
                wrapper = self.wrapper(error, with_proc)
                # The same wrapper without the launcher: the extra descriptors
                # do reach a program started this way, so a leak would show.
                status, out, err = self.start(wrapper + child)
                if not with_proc and status != 0 and "unshare" in err:
                    self.skipTest("no user and mount namespaces here: " + err.strip())
                self.assertEqual(status, 0, err)
                listed = [int(fd) for fd in out.split()[1:]]
                self.assertTrue(set(self.extra) <= set(listed), out)
                # And without them: what the program holds by itself.
                status, direct, err = self.start(wrapper + child, extra=False)
                self.assertEqual(status, 0, err)

                cmdline = " ".join(quote(word) for word in child)
                status, out, err = self.start(wrapper + [TARGET.launcher, cmdline])
                narration, child_out = texts.split_output(out)
                self.assertEqual(err, "")
                self.assertEqual(child_out, [direct])
                self.assertTrue(narration.endswith(texts.NORMAL_TAIL), narration)
                self.assertEqual(status, 0)


class VforkRefused(unittest.TestCase):
    """Where vfork is refused (a seccomp profile; ENOSYS or EPERM injected
    with strace), the child is started by a fork instead: it holds only
    descriptors 0-2 though the launcher holds an extra inheritable one, and
    a program that cannot start gives the same box and status. With no
    descriptor to spare for the report as well (RLIMIT_NOFILE 4), a fork
    could not tell a failed exec from a program that ran: the start fails
    with the limit's error, for any program."""

    ERRORS = ["ENOSYS", "EPERM"]

    @classmethod
    def setUpClass(cls):
        tracing.skip_unless_strace_injects("vfork")

    def setUp(self):
        self.extra = os.open(os.devnull, os.O_RDONLY)
        self.addCleanup(os.close, self.extra)

    def start(self, error, argv, with_extra=True):
        """Runs argv with vfork refused, and the extra descriptor passed on
        unless told not to; returns (exit status, stdout text, stderr text)."""
        return run_traced(tracing.STRACE + ["-e", "trace=vfork",
                                            "-e", "inject=vfork:error=" + error]
                          + argv, pass_fds=[self.extra] if with_extra else [])

    def check_failed(self, ran, box_line):
        status, out, err = ran
        parent = texts.ids_of(out)[0]
        self.assertEqual(out, texts.head(parent, parent) + texts.STARTING)
        self.assertEqual(err, box_line + "\n")
        self.assertEqual(status, 1)

    def test_fork_in_its_place(self):
        for error in self.ERRORS:
            with self.subTest(error=error, program="the fixture"):
                # The same fault without the launcher: the extra descriptor
                # does reach a program started this way, so a leak would show.
                status, out, err = self.start(error, [TARGET.child, "fds"])
                self.assertEqual(status, 0, err)
                self.assertIn(self.extra, [int(fd) for fd in out.split()[1:]], out)
                # And without it: what the program holds by itself.
                status, direct, err = self.start(error, [TARGET.child, "fds"], with_extra=False)
                self.assertEqual(status, 0, err)

                status, out, err = self.start(error, [TARGET.launcher,
                                                      quote(TARGET.child) + " fds"])
                narration, child_out = texts.split_output(out)
                parent, _, child, _ = texts.ids_of(narration)
                self.assertEqual(err, "")
                self.assertEqual(narration, texts.head(parent, parent)
                                 + texts.started(child, child) + texts.NORMAL_TAIL)
                self.assertEqual(child_out, [direct])
                self.assertEqual(status, 0)
            with self.subTest(error=error, program="a missing program"):
                self.check_failed(self.start(error, [TARGET.launcher, MISSING]), box_line())

    def test_no_descriptor_to_spare_either(self):
        limit_line = texts.CAPTION + ": " + texts.failed(texts.CREATE_PROCESS, errno.EMFILE,
                                                         TARGET.strerror(errno.EMFILE))
        for error in self.ERRORS:
            for name, cmdline in (("a program", quote(TARGET.child) + " exit 0"),
                                  ("a missing program", MISSING)):
                with self.subTest(error=error, program=name):
                    # Descriptors 0-2 and one for the dynamic loader: any
                    # more would keep the launcher itself from starting.
                    ran = self.start(error, ["prlimit", "--nofile=4", TARGET.launcher, cmdline],
                                     with_extra=False)
                    self.check_failed(ran, limit_line)


class OnTerminal(unittest.TestCase):
    """Tests of a launcher on a pseudo-terminal of its own, killed if a
    test ends before it does."""

    def spawn(self, args, prepare=None, **options):
        """Starts the launcher with these arguments on a new terminal, set
        up by prepare(master) first if given; returns the master."""
        self.term = harness.Terminal([TARGET.launcher] + args, prepare, **options)
        self.addCleanup(self.term.end)
        self.pid = self.term.pid
        return self.term.master


def without_locale(extra=None):
    """The test's environment with no locale variable, and extra."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("LANG", "LANGUAGE") and not k.startswith("LC_")}
    env.update(extra or {})
    return env


def on_terminal(text):
    """A text as a terminal shows it: a line feed becomes CR LF."""
    return encoded(text).replace(b"\n", b"\r\n")


class Terminal(OnTerminal):
    """Runs under a pseudo-terminal: line-buffered narration."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="launcher-e2e-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(self.fifo)

    def test_nothing_printed_while_the_child_runs(self):
        master = self.spawn([quote(TARGET.child) + " wait-fifo " + quote(self.fifo)])
        seen = harness.read_until(master, on_terminal(texts.WAITING))
        self.assertNotIn(b"WaitForSingleObject", seen)
        self.assertTrue(harness.alive(self.pid))
        # Opening the FIFO for writing meets the child's open for reading, so
        # the child is blocked in it; closing lets it end.
        with open(self.fifo, "wb"):
            pass
        rest = harness.read_until(master, on_terminal(texts.THREAD_CLOSED))
        # The wait's result comes only once the child has ended: after the
        # child's last line.
        self.assertLess(rest.index(on_terminal(texts.CHILD_DONE)),
                        rest.index(b"WaitForSingleObject"))
        self.assertEqual(self.term.close(), 0)


def columns(text):
    """The columns a terminal gives text."""
    width = 0
    for ch in text:
        if unicodedata.combining(ch):
            continue
        width += 2 if unicodedata.east_asian_width(ch) in "WF" else 1
    return width


LIBC = ctypes.CDLL(None, use_errno=True)


class BoxReachesTheUser(OnTerminal):
    """The box on a terminal in any mode and width, and its fallbacks when
    the terminal cannot be written or memory has run out."""

    def test_waits_for_enter_in_every_mode(self):
        # With MIN=0 a read returns at once with nothing typed: still the
        # box must wait, and leave the modes as it found them.
        terminal_modes = [("canonical", None),
                          ("MIN=0 TIME=0", (0, 0)),
                          ("MIN=1 TIME=0", (1, 0)),
                          ("MIN=0 TIME=1", (0, 1))]
        for name, mode in terminal_modes:
            with self.subTest(name):
                set_up = (lambda m: pseudo_terminal.set_modes(m, *mode)) if mode else None
                master = self.spawn([MISSING], set_up)
                modes = termios.tcgetattr(master)
                seen = pseudo_terminal.read_box(master)
                # The caption above the text, whole on the default width.
                self.assertIn(texts.CAPTION.encode(), seen.split(b"CreateProcess()")[0])
                self.assertIn(encoded(box_text()), seen)
                self.assertTrue(host_proc.wait_until_sleeping(self.pid), "the box did not wait")
                self.assertTrue(harness.alive(self.pid))
                self.assertEqual(termios.tcgetattr(master), modes)
                os.write(master, b"\r")
                harness.drain(master)
                self.assertEqual(termios.tcgetattr(master), modes)
                self.assertEqual(self.term.close(), 1)

    def test_hang_up_ends_the_wait(self):
        # A terminal that hangs up while the box waits gives no Enter ever:
        # the launcher (which ignores SIGHUP here) ends instead of spinning
        # on empty reads or waiting forever, in canonical mode and where a
        # read returns at once with nothing typed. The box was shown:
        # nothing goes to standard error, here a file.
        for name, set_up in (("canonical", None),
                             ("MIN=0 TIME=0", lambda m: pseudo_terminal.set_modes(m, 0, 0))):
            with self.subTest(name), tempfile.NamedTemporaryFile(prefix="launcher-e2e-") as err:
                self.term = harness.Terminal(
                    ["/bin/sh", "-c", 'exec "$0" "$@" 2>"%s"' % err.name, TARGET.launcher,
                     MISSING], set_up, ignore_hangup=True)
                self.addCleanup(self.term.end)
                pseudo_terminal.read_box(self.term.master)
                self.assertTrue(host_proc.wait_until_sleeping(self.term.pid))
                self.term.hang_up()
                self.assertEqual(self.term.wait(), 1)
                self.assertEqual(err.read(), b"")

    def test_narrow_terminal_keeps_the_frame_whole(self):
        # Below 12 columns not even the button's frame fits: the box is the
        # line standard error would get and the button under it, and it
        # waits for Enter all the same.
        for cols, locale, corner in [(30, "C.UTF-8", "\u250c"), (20, "C", "+"),
                                     (14, "C.UTF-8", "\u250c"), (12, "C", "+"),
                                     (11, "C.UTF-8", None), (10, "C", None),
                                     (2, "C.UTF-8", None), (1, "C", None)]:
            with self.subTest(cols=cols, locale=locale):
                env = dict(os.environ, LC_ALL=locale)
                harness.skip_without_locales(self, env)
                master = self.spawn([MISSING], lambda m: pseudo_terminal.set_columns(m, cols),
                                    env=env)
                if corner is None:
                    seen = pseudo_terminal.read_through_line(master, texts.BUTTON.encode())
                    self.assertTrue(seen.endswith(on_terminal(
                        texts.STARTING + box_line(env) + "\n" + texts.BUTTON + "\n")), seen)
                    self.assertTrue(host_proc.wait_until_sleeping(self.pid), "the box did not wait")
                    self.assertEqual(self.term.dismiss(), 1)
                    continue
                seen = pseudo_terminal.read_box(master).decode("utf-8", "surrogateescape")
                lines = seen.split("\r\n")
                top = next(i for i, line in enumerate(lines) if line.startswith(corner))
                rows = lines[top:-1]
                widths = {columns(row) for row in rows}
                self.assertEqual(len(widths), 1, rows)
                self.assertLessEqual(widths.pop(), cols, rows)
                # The text is all there, in order, over more than one row
                # (where a word was cut no blank stands between its parts).
                inner = [row[1:-1].strip() for row in rows[2:-3]]
                self.assertGreater(len(inner), 1, rows)
                self.assertEqual("".join(inner).replace(" ", ""),
                                 box_text(env).replace(" ", ""))
                self.assertEqual(self.term.dismiss(), 1)

    def test_frame_follows_the_users_locale(self):
        # The line-drawing frame only where the locale the user's variables
        # name is one of UTF-8; a C library that knows no other character
        # set still may not draw it for a Latin-1 or unknown locale, or
        # where no variable names one.
        for variables, corner in [({}, b"+"), ({"LC_ALL": "en_US"}, b"+"),
                                  ({"LC_ALL": "xx_YY.ISO-8859-1"}, b"+"),
                                  ({"LANG": "zh_CN.gbk"}, b"+"),
                                  ({"LANG": "en_US.UTF-8", "LC_CTYPE": "en_US"}, b"+"),
                                  ({"LC_ALL": "C.UTF-8"}, "\u250c".encode()),
                                  ({"LANG": "C.utf8"}, "\u250c".encode())]:
            with self.subTest(**variables):
                env = without_locale(variables)
                if corner != b"+":
                    harness.skip_without_locales(self, env)
                master = self.spawn([MISSING], env=env)
                rows = pseudo_terminal.read_box(master).split(b"\r\n")
                top = [row for row in rows if texts.CAPTION.encode() in row]
                self.assertEqual(len(top), 1, rows)
                self.assertTrue(top[0].startswith(corner), rows)
                self.assertEqual(self.term.dismiss(), 1)

    def test_short_terminal_gets_the_plain_form(self):
        # A frame taller than the terminal would scroll its top, caption and
        # text away: the frame is drawn only where it and the row the cursor
        # waits on below it fit (6 rows and 1 at 80 columns, 17 and 1 at 12),
        # the plain form otherwise; a height of 0 is unknown.
        for cols, rows, framed in [(80, 3, False), (80, 5, False), (80, 6, False),
                                   (80, 7, True), (80, 0, True), (12, 17, False),
                                   (12, 18, True), (12, 60, True), (11, 60, False)]:
            with self.subTest(cols=cols, rows=rows):
                env = dict(os.environ, LC_ALL="C")
                master = self.spawn([MISSING],
                                    lambda m: pseudo_terminal.set_columns(m, cols, rows), env=env)
                if not framed:
                    seen = pseudo_terminal.read_through_line(master, texts.BUTTON.encode())
                    self.assertTrue(seen.endswith(on_terminal(
                        texts.STARTING + box_line(env) + "\n" + texts.BUTTON + "\n")), seen)
                    self.assertTrue(host_proc.wait_until_sleeping(self.pid), "the box did not wait")
                    self.assertEqual(self.term.dismiss(), 1)
                    continue
                lines = pseudo_terminal.read_box(master).decode().split("\r\n")
                top = next(i for i, line in enumerate(lines) if line.startswith("+"))
                box = lines[top:-1]
                self.assertIn(texts.CAPTION, box[0])
                self.assertEqual(len({len(row) for row in box}), 1, box)
                if rows:
                    self.assertLess(len(box), rows, box)
                # Whole, in order (where a word was cut no blank stands
                # between its parts).
                inner = [row[1:-1].strip() for row in box[2:-3]]
                self.assertEqual("".join(inner).replace(" ", ""),
                                 box_text(env).replace(" ", ""))
                self.assertEqual(self.term.dismiss(), 1)

    def test_background_job_gets_the_line_on_standard_error(self):
        # A background job may not touch its terminal: the kernel would stop
        # the whole job at the box's first flush, write or read (SIGTTOU,
        # SIGTTIN), or, where nothing in the session could bring it back (an
        # orphaned group), refuse with EIO. So the box is the line on
        # standard error, nothing is drawn and nothing waits, TOSTOP or not.
        for orphaned, tostop in [(False, False), (False, True), (True, False), (True, True)]:
            with self.subTest(orphaned=orphaned, tostop=tostop):
                ended, out, err, shown = job_control.run_in_background(
                    [TARGET.launcher, MISSING], tostop, orphaned)
                self.assertEqual((ended, err, shown), (1, box_line() + "\n", b""))
                self.assertTrue(out.endswith(texts.STARTING), out)

    def test_put_in_the_background_while_up(self):
        # Once its job is in the background the box can no longer be
        # dismissed, and it gets no input and no signal of its own to say
        # so, the terminal idle: it ends all the same, with the line it would
        # have written had it started there, and is never stopped, not even
        # by input that then arrives (SIGTTIN at a read).
        for name, suspend, typed in [("Ctrl-Z, then bg", True, b""),
                                     ("the terminal taken back", False, b""),
                                     ("the terminal taken back, then Enter", False, b"\r")]:
            with self.subTest(name):
                ended, out, err, shown = job_control.run_then_background(
                    [TARGET.launcher, MISSING], suspend, typed)
                self.assertIn(encoded(box_text()), shown)
                self.assertEqual((ended, err), (1, box_line() + "\n"))
                self.assertTrue(out.endswith(texts.STARTING), out)

    def test_put_in_the_background_as_it_reads_enter(self):
        # Enter is typed, the box finds its job in the foreground and reads:
        # the job is stopped just as the read begins (strace makes the read
        # restart once SIGTSTP has stopped it, as a Ctrl-Z between the look
        # and the read would), then continued in the background (bg). The
        # read it takes up again may not stop the job for tty input
        # (SIGTTIN): the box ends with its line on standard error.
        # (true's own reads cannot fail: the probe injects into another call)
        tracing.skip_unless_strace_injects("ioctl")
        attach = [shutil.which("strace"), "-qq", "-o", "/dev/null", "-P", "/dev/tty",
                  "-e", "trace=read", "-e", "inject=read:error=%d:signal=SIGTSTP:when=1"
                  % ERESTARTSYS, "-p"]
        ended, out, err, shown = job_control.run_then_background(
            [TARGET.launcher, MISSING], True, at_box=b"\r", attach=attach,
            env=tracing.traced_environment())
        self.assertIn(encoded(box_text()), shown)
        self.assertEqual((ended, err), (1, box_line() + "\n"))
        self.assertTrue(out.endswith(texts.STARTING), out)

    def test_put_in_the_background_right_after_the_flush(self):
        # The job may be put in the background between the box's first look
        # at the terminal's foreground group and its first write: here it
        # is stopped as the flush of earlier typing returns (SIGTSTP,
        # injected with strace at the flush) and the shell takes the
        # terminal and continues it. The box looks again after the flush:
        # it draws nothing and writes its line on standard error.
        tracing.skip_unless_strace_injects("ioctl")
        with tempfile.TemporaryDirectory(prefix="launcher-e2e-") as work:
            trace = os.path.join(work, "trace")
            # -DDD: the launcher stays the job's own process, its tracer
            # outside the job's group and session.
            wrapper = [shutil.which("strace"), "-DDD", "-qq", "-o", trace, "-P", "/dev/tty",
                       "-e", "trace=ioctl", "-e", "inject=ioctl:signal=SIGTSTP:when=3"]
            ended, out, err, shown = job_control.run_then_background(
                [TARGET.launcher, MISSING], True, wrapper=wrapper,
                env=tracing.traced_environment())

            def ioctls():
                with open(trace) as f:
                    calls = [line for line in f if line.startswith("ioctl(")]
                return calls if len(calls) >= 4 else None

            # The box's third request on the terminal is the flush.
            self.assertIn("TCFLSH", harness.wait_until(ioctls, "the trace of the box's ioctls")[2])
        self.assertEqual((ended, err, shown), (1, box_line() + "\n", b""))
        self.assertTrue(out.endswith(texts.STARTING), out)

    def test_launcher_that_leads_no_group(self):
        # Started by a program that makes no process group for it (sh
        # without job control, itself the terminal's foreground group), the
        # launcher's group is the foreground one though its number is not
        # the launcher's: the box is drawn and waits for Enter.
        self.term = harness.Terminal(["/bin/sh", "-c", '"$0" "$@"; exit $?', TARGET.launcher,
                                      MISSING])
        self.addCleanup(self.term.end)
        seen = pseudo_terminal.read_box(self.term.master)
        (launcher,) = host_proc.children_of(self.term.pid)
        self.assertNotEqual(os.getpgid(launcher), launcher)
        self.assertIn(encoded(box_text()), seen)
        self.assertTrue(host_proc.wait_until_sleeping(launcher), "the box did not wait")
        self.assertEqual(self.term.dismiss(), 1)

    def test_standard_input_closed(self):
        # The terminal the box opens then takes descriptor 0: the box is
        # drawn there all the same and waits for Enter.
        self.term = harness.Terminal(["/bin/sh", "-c", 'exec "$0" "$@" <&-', TARGET.launcher,
                                      MISSING])
        self.addCleanup(self.term.end)
        self.assertIn(encoded(box_text()), pseudo_terminal.read_box(self.term.master))
        self.assertTrue(host_proc.wait_until_sleeping(self.term.pid), "the box did not wait")
        self.assertEqual(self.term.dismiss(), 1)

    def test_enter_as_the_terminal_delivers_it(self):
        # The box keeps the terminal's modes, so Enter is what they make of
        # it. Without ICRNL (stty -icrnl, raw mode) Enter sends a carriage
        # return, which a read in non-canonical mode gives as it is: it
        # dismisses the box. A canonical read then ends only at a line feed,
        # Ctrl-J, or at the end-of-file key, which dismisses it too.
        for name, canonical, key in [("raw, -icrnl: Enter", False, b"\r"),
                                     ("canonical, -icrnl: Ctrl-J", True, b"\n"),
                                     ("canonical: Ctrl-D, the end-of-file key", True, b"\x04")]:
            with self.subTest(name):
                def set_up(master, canonical=canonical):
                    modes = termios.tcgetattr(master)
                    modes[0] &= ~termios.ICRNL
                    termios.tcsetattr(master, termios.TCSANOW, modes)
                    if not canonical:
                        pseudo_terminal.set_modes(master, 1, 0)

                master = self.spawn([MISSING], set_up)
                pseudo_terminal.read_box(master)
                self.assertTrue(host_proc.wait_until_sleeping(self.pid), "the box did not wait")
                os.write(master, key)
                self.assertEqual(self.term.wait(), 1)

    def start_on_failing_terminal(self, call, fault, prepare=None):
        """Starts the launcher of MISSING on a terminal (self.term), with strace
        injecting fault (what follows "inject=CALL:") into its calls of call
        on /dev/tty, where the box opens it; prepare as Terminal takes it."""
        # The terminal's harness starts a path, not a name on PATH.
        strace = [shutil.which("strace")] + tracing.STRACE[1:]
        fault = ["-P", "/dev/tty", "-e", "trace=" + call, "-e", "inject=%s:%s" % (call, fault)]
        self.term = harness.Terminal(strace + fault + [TARGET.launcher, MISSING], prepare,
                                     env=tracing.traced_environment())
        self.addCleanup(self.term.end)

    def test_interrupted_calls_on_the_terminal(self):
        # Each of the box's calls on the terminal, interrupted once (EINTR,
        # injected with strace where the box opens it as /dev/tty), is made
        # again: the box is drawn, waits, passes over a key that is no Enter
        # (one byte at a time, MIN=1) and goes at Enter.
        tracing.skip_unless_strace_injects("ioctl")
        for call in ("openat", "write", "poll", "read"):
            with self.subTest(call):
                self.start_on_failing_terminal(call, "error=EINTR:when=1",
                                               lambda m: pseudo_terminal.set_modes(m, 1, 0))
                # Drawn in its frame, not the line standard error would get.
                seen = pseudo_terminal.read_through_line(self.term.master, encoded(box_text()))
                self.assertNotIn(encoded(box_line()), seen)
                while texts.BUTTON.encode() not in seen \
                        or seen.split(texts.BUTTON.encode(), 1)[1].count(b"\r\n") < 2:
                    seen += harness.read_until(self.term.master, b"\r\n")
                (launcher,) = host_proc.children_of(self.term.pid)
                self.assertTrue(host_proc.wait_until_sleeping(launcher), "the box did not wait")
                before = host_proc.bytes_read(launcher)
                os.write(self.term.master, b"x")
                harness.wait_until(lambda: host_proc.bytes_read(launcher) != before,
                                   "the key to be read")
                self.assertTrue(host_proc.wait_until_sleeping(launcher), "a key that is no Enter")
                os.write(self.term.master, b"\r")
                self.assertEqual(self.term.wait(), 1)

    def test_failing_wait_for_a_key_ends_the_box(self):
        # The terminal failing the box's wait for a key (EIO injected with
        # strace, as where it is gone), or its read of one (MIN=1, a key
        # typed): nothing more could come from it, so the box ends there,
        # drawn and not waiting.
        tracing.skip_unless_strace_injects("ioctl")
        for call, typed in (("poll", b""), ("read", b"x")):
            with self.subTest(call):
                self.start_on_failing_terminal(call, "error=EIO:when=1",
                                               lambda m: pseudo_terminal.set_modes(m, 1, 0))
                seen = pseudo_terminal.read_box(self.term.master)
                if typed:
                    os.write(self.term.master, typed)
                seen += pseudo_terminal.read_to_hang_up(self.term.master)
                self.assertEqual(self.term.wait(), 1)
                self.assertNotIn(encoded(box_line()), seen)

    def test_failing_terminal_gets_the_line_on_standard_error(self):
        # The launcher in the foreground, and its terminal refusing each
        # request, one of them alone, or each write, with EIO where
        # the box opens it as /dev/tty: the line goes to standard error,
        # which reaches the same terminal by its own name, untouched, and
        # nothing waits for a key.
        tracing.skip_unless_strace_injects("ioctl")
        # The box's requests: its size (1), the foreground group (2), the
        # flush of earlier typing (3) and the foreground group again (4).
        for failing, when in (("ioctl", ""), ("ioctl", ":when=1"), ("ioctl", ":when=3"),
                              ("ioctl", ":when=4"), ("write", "")):
            with self.subTest(failing=failing + when):
                self.start_on_failing_terminal(failing, "error=EIO" + when)
                seen = pseudo_terminal.read_through_line(self.term.master, encoded(box_text()))
                self.assertTrue(seen.endswith(on_terminal(texts.STARTING + box_line() + "\n")),
                                seen)
                self.assertEqual(self.term.wait(), 1)

    def test_out_of_memory_still_shows_the_text(self):
        shim = os.environ.get("LAUNCHER_FAILING_MALLOC")
        if not shim:
            self.skipTest("no allocation-failure shim (LAUNCHER_FAILING_MALLOC): sanitizer "
                          "builds have none, their runtime owns malloc and a preloaded one "
                          "cannot stand in for it")
        env = dict(os.environ, LD_PRELOAD=shim, LC_ALL="C.UTF-8")
        harness.skip_without_locales(self, env)
        # A terminal narrower than the frame needs the plain form composed
        # whole first, which fails the same way.
        for where in ("terminal", "terminal narrower than the frame", "no terminal"):
            with self.subTest(where):
                if where == "no terminal":
                    result = TARGET.run([MISSING], env=env)
                    self.assertEqual(result.boxes, [box_line(env) + "\n"])
                    self.assertEqual(result.status, 1)
                    continue
                narrow = where == "terminal narrower than the frame"
                prepare = (lambda m: pseudo_terminal.set_columns(m, 10)) if narrow else None
                master = self.spawn([MISSING], prepare, env=env)
                seen = harness.read_until(master, texts.BUTTON.encode())
                # No frame could be composed: the caption and text, plainly.
                self.assertIn(encoded(box_line(env) + "\r\n" + texts.BUTTON), seen)
                self.assertNotIn("\u2502".encode(), seen)
                self.assertTrue(host_proc.wait_until_sleeping(self.pid))
                self.assertEqual(self.term.dismiss(), 1)


def configure(options):
    global TARGET
    TARGET = cases.OnTarget.target = harness.NativeTarget(options.launcher, options.child)


if __name__ == "__main__":
    harness.main(configure, paths=("--launcher", "--child"))
