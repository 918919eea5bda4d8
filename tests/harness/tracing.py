"""Running the launcher under strace, which injects the faults a kernel or
sandbox can give (strace -e inject=): the command, the environment the
launcher needs under a tracer, and the check that strace can inject here."""

import os
import shutil
import subprocess
import unittest

import launcher_harness as harness

# strace following every process, only the injected faults in effect,
# nothing printed.
STRACE = ["strace", "-f", "-qq", "-o", "/dev/null"]


def traced_environment():
    """The environment for a launcher under strace: the sanitizer build's
    leak check cannot run under ptrace; the rest of its checks do."""
    options = os.environ.get("ASAN_OPTIONS")
    return dict(os.environ, ASAN_OPTIONS=(options + ":" if options else "") + "detect_leaks=0")


def skip_unless_strace_injects(syscall):
    """Skips the calling class or test where strace is missing or cannot
    inject an error into syscall (ptrace refused, say)."""
    if shutil.which("strace") is None:
        raise unittest.SkipTest("strace is not installed (scripts/install-deps.sh)")
    probe = subprocess.run(STRACE + ["-e", "trace=" + syscall, "-e",
                                     "inject=%s:error=ENOSYS" % syscall, "true"],
                           stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=harness.TIMEOUT)
    if probe.returncode != 0:
        raise unittest.SkipTest("strace cannot inject here: %s"
                                % probe.stderr.decode(errors="replace").strip())
