"""What the host's /proc tells of a process: its files, its state, where it
blocks, its children, descriptors and session, its tracer and what it has
read. Every reader gives an empty answer once the process is gone, so that
a test polls it with a deadline (launcher_harness.wait_until) and never
with a fixed sleep."""

import os
import re


def proc_field(pid, name):
    """A file of /proc/pid as text, "" once the process is gone. A
    process's name may hold any bytes (some tests run ones named so)."""
    try:
        with open("/proc/%d/%s" % (pid, name), errors="surrogateescape") as f:
            return f.read()
    except OSError:
        return ""


def state_of(pid):
    """The process's state letter (S sleeping, T stopped, Z ended...), ""
    once it is gone."""
    stat = proc_field(pid, "stat")
    return stat[stat.rfind(")") + 2:][:1] if stat else ""


def children_of(pid):
    """The ids of the children of pid's first thread."""
    return [int(child) for child in proc_field(pid, "task/%d/children" % pid).split()]


def descriptors(pid):
    """The numbers of pid's open descriptors, in order."""
    return sorted(int(fd) for fd in os.listdir("/proc/%d/fd" % pid))


def session_members(sid):
    """Every process, zombies included, in the session sid."""
    members = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = proc_field(int(entry), "stat")
            fields = stat[stat.rfind(")") + 2:].split()
            if len(fields) > 3 and int(fields[3]) == sid:
                members.append(int(entry))
    return members


def in_wait(pid):
    """Whether pid blocks in its wait for a child."""
    return proc_field(pid, "wchan") == "do_wait"


def in_poll(pid, poll_syscalls):
    """Whether pid blocks in poll or ppoll, poll_syscalls being their
    numbers on this processor (the kernel's name for the wait differs
    between versions)."""
    return ("poll" in proc_field(pid, "wchan")
            or proc_field(pid, "syscall").split(" ")[0] in poll_syscalls)


def settled(pid):
    """"S" once pid blocks in the kernel, "Z" or "X" once it has ended,
    None while it runs or stops."""
    state = state_of(pid) or "X"
    return state if state in "SZX" else None


def wait_until_sleeping(pid, deadline_s=None):
    """Waits until pid blocks in the kernel (state S) and returns True, or
    returns False once it has ended instead."""
    import launcher_harness as harness  # which imports this module

    return harness.wait_until(lambda: settled(pid), "process %d to block or end" % pid,
                              deadline_s or harness.TIMEOUT) == "S"


def traced(pid):
    """Whether a tracer is attached to pid."""
    for line in proc_field(pid, "status").splitlines():
        if line.startswith("TracerPid:"):
            return int(line.split()[1]) != 0
    return False


def bytes_read(pid):
    """The bytes pid has read so far, None once it is gone."""
    found = re.search(r"^rchar: (\d+)$", proc_field(pid, "io"), re.M)
    return int(found.group(1)) if found else None
