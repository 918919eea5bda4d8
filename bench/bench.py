#!/usr/bin/env python3
"""Launch cost of the launcher next to a direct start and to its peers.

What the launcher adds to the program it starts, against starting it
directly, against the least any program can do (spawn_floor: vfork, exec,
wait) and against the programs a user would pick instead. Timing is
hyperfine's; peak memory is GNU time's %M; system calls and the writes of
one launch are strace's. Every time is a median with its spread. The tables
go to standard output and into build/bench/README.md, a copy of
bench/README.md with them in place: copying it over bench/README.md
publishes a run.

Run: bench/run.sh [--static-launcher L] [--blocks N] [--block-launches N] [--no-floor]
                  [--runs N] [--rounds N] [--no-portable] [--wine-runs N]
                  [--wine-previous EXE] [--no-readme]
"""

import argparse
import json
import os
import platform
import resource
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(ROOT, "build", "bench")
README = os.path.join(ROOT, "bench", "README.md")
# The copy of README with this run's tables; bench/README.md changes only
# when someone copies it over.
RESULTS = os.path.join(OUT_DIR, "README.md")
BEGIN, END = "<!-- bench:begin -->", "<!-- bench:end -->"
TIME = "/usr/bin/time"
TRUE = "/bin/true"
# Debian's interpreter, not a version manager's shim that is itself a script.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
STEP_TIMEOUT = 600  # seconds for any one tool run; nothing here should hang


def run(argv, **kwargs):
    return subprocess.run(argv, check=True, timeout=STEP_TIMEOUT, **kwargs)


FLOOR_SOURCE = os.path.join(ROOT, "bench", "spawn_floor.cpp")
FLOOR = os.path.join(OUT_DIR, "spawn_floor")


def build_floor():
    """The floor program, built here with the system's compiler: it is no
    part of the product."""
    compiler = shutil.which("c++") or shutil.which("g++")
    if compiler is None:
        sys.exit("bench: no C++ compiler for %s" % FLOOR_SOURCE)
    # Only the C library is loaded, as for the smallest C program.
    run([compiler, "-O2", "-Wl,--as-needed", "-o", FLOOR, FLOOR_SOURCE])


BLOCKS_SOURCE = os.path.join(ROOT, "bench", "launch_blocks.cpp")
BLOCKS = os.path.join(OUT_DIR, "launch_blocks")


def build_blocks():
    """The timer of shuffled blocks, built here with the system's compiler:
    it is no part of the product."""
    compiler = shutil.which("c++") or shutil.which("g++")
    if compiler is None:
        sys.exit("bench: no C++ compiler for %s" % BLOCKS_SOURCE)
    run([compiler, "-O2", "-o", BLOCKS, BLOCKS_SOURCE])


# The environment sizes the floor table measures, in KiB.
ENVIRONMENT_KIB = (0, 64, 256)
# The hard descriptor limit the portable build is measured at.
PORTABLE_NOFILE = 20000


def padded_environment(kib):
    """An environment of about kib KiB in variables of 128 bytes, as the
    entries of a real one; empty for 0."""
    env = {}
    while sum(len(k) + len(v) + 2 for k, v in env.items()) < kib * 1024:
        env["BENCH_PAD_%05d" % len(env)] = "x" * 112
    return env


def strace_counts(argv, follow, env=None, nofile=None):
    """{system call: calls} of one launch, of every process (follow) or of
    the first."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".strace") as f:
        run(["strace", "-c", "-o", f.name] + (["-f"] if follow else []) + argv,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=env, preexec_fn=limit_setter(nofile))
        counts = {}
        for line in f.read().splitlines():
            fields = line.split()
            if len(fields) >= 5 and fields[-1] != "total" and fields[3].isdigit():
                counts[fields[-1]] = int(fields[3])
        return counts


def beyond(counts, floor_counts):
    """The calls counts makes beyond floor_counts, as "name N" in order."""
    extra = {name: n - floor_counts.get(name, 0) for name, n in counts.items()}
    return ", ".join("%s %d" % (name, n) for name, n in sorted(extra.items()) if n > 0) or "none"


def floor_section(args):
    """Each build's net cost against the floor of its kind: the narrating
    floor linked the same way (bench/narrating_floor.cpp), timed in one run
    of shuffled blocks of launches at each environment size, the median
    block of each command taken, net of the child started directly."""
    floors = {"native": os.path.join(ROOT, "build", "native", "bench", "narrating_floor"),
              "static": os.path.join(ROOT, "build", "static", "bench", "narrating_floor")}
    builds = [("native", args.launcher, "native"), ("portable", args.portable, "native"),
              ("static", args.static_launcher, "static")]
    builds = [b for b in builds if os.path.exists(b[1]) and os.path.exists(floors[b[2]])]
    missing = [name for name in ("native", "portable", "static")
               if name not in [b[0] for b in builds]]
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    nofile = (min(PORTABLE_NOFILE, hard),) * 2 if hard != resource.RLIM_INFINITY \
        else (PORTABLE_NOFILE,) * 2
    commands = [("direct", [TRUE])] + [(name, [path, TRUE]) for name, path, _ in builds] \
        + [("floor " + kind, [floors[kind], TRUE]) for kind in sorted({b[2] for b in builds})]
    # Each command's block of a round, in ms, by (command, size): the blocks
    # of one round ran one after the other, so a slow spell of the machine
    # falls on all of them, and each figure is taken round by round.
    blocks = {}
    for kib in ENVIRONMENT_KIB:
        argv = [BLOCKS, str(args.blocks), str(args.block_launches), "1"]
        for _, command in commands:
            argv += ["--"] + command
        out = run(argv, env=padded_environment(kib), capture_output=True, text=True,
                  preexec_fn=limit_setter(nofile)).stdout.splitlines()
        for (name, _), line in zip(commands, out):
            blocks[name, kib] = [int(t) / 1e6 for t in line.split()]

    def per_round(figure, *keys):
        """The median over the rounds of figure(one block of each key)."""
        return statistics.median(figure(*round_blocks)
                                 for round_blocks in zip(*(blocks[key] for key in keys)))
    lines = ["Each build against the floor of its kind (`narrating_floor`: the same eleven "
             "lines, each in one `write`, around `vfork`, `execve` and `waitpid`, linked as "
             "the build is), one run of %d rounds, each round a block of %d launches of every "
             "command in a shuffled order; each figure is the median over the rounds of that "
             "round's figure, a net cost being a command's mean launch less that of the child "
             "(`/bin/true`) started directly at the same environment size; RLIMIT_NOFILE "
             "%d / %d for every command:"
             % (args.blocks, args.block_launches, nofile[0], nofile[1]), "",
             "| Build | Environment | Net cost (ms) | Its floor's net cost (ms) | Ratio to "
             "the floor | Own cost over the floor (ms) |",
             "|---|---:|---:|---:|---:|---:|"]
    ratios = {}
    for name, _, kind in builds:
        for kib in ENVIRONMENT_KIB:
            keys = ((name, kib), ("floor " + kind, kib), ("direct", kib))
            net = per_round(lambda own, floor, direct: own - direct, *keys)
            floor_net = per_round(lambda own, floor, direct: floor - direct, *keys)
            ratios[name, kib] = per_round(
                lambda own, floor, direct: (own - direct) / (floor - direct), *keys)
            own_cost = per_round(lambda own, floor, direct: own - floor, *keys)
            lines.append("| %s | %d KiB | %.3f | %.3f | %.3f | %.3f |"
                         % (name, kib, net, floor_net, ratios[name, kib], own_cost))
    lines.append("")
    if builds:
        lines.append("At an empty environment: %s."
                     % "; ".join("%s %.3f times its floor" % (name, ratios[name, 0])
                                 for name, _, _ in builds))
    if missing:
        lines.append("Not measured (not built, or its floor missing): %s." % ", ".join(missing))
    lines += ["", "System calls of one launch beyond the floor's, at an empty environment "
              "(strace -c; the portable build at the same RLIMIT_NOFILE):", "",
              "| Build | Whole launch (`-f`): launcher, floor | First process: launcher, floor "
              "| Calls beyond the floor's (whole launch) |", "|---|---:|---:|---|"]
    for name, path, kind in builds:
        counted = [strace_counts([exe, TRUE], follow, {}, nofile)
                   for exe in (path, floors[kind]) for follow in (True, False)]
        lines.append("| %s | %d, %d | %d, %d | %s |"
                     % (name, sum(counted[0].values()), sum(counted[2].values()),
                        sum(counted[1].values()), sum(counted[3].values()),
                        beyond(counted[0], counted[2])))
    return "\n".join(lines)


STATIC_LABEL = "`launcher /bin/true`, the static build (musl)"


def native_cases(launcher, static_launcher):
    """(label, argv): the child alone first, it is the baseline; then the
    launcher, /usr/bin/time and the floor, the rows the summary compares;
    the static build's launcher last, where it is built."""
    static = [(STATIC_LABEL, [static_launcher, TRUE])] if os.path.exists(static_launcher) else []
    return [
        ("`/bin/true` (direct)", [TRUE]),
        ("`launcher /bin/true`", [launcher, TRUE]),
        ("`/usr/bin/time /bin/true`", [TIME, TRUE]),
        ("`spawn_floor /bin/true` (vfork, exec, wait)", [FLOOR, TRUE]),
        ("`env /bin/true`", ["/usr/bin/env", TRUE]),
        ("`sh -c /bin/true`", ["/bin/sh", "-c", TRUE]),
        ("`python3 spawn_once.py /bin/true`",
         [PYTHON, os.path.join(ROOT, "bench", "spawn_once.py"), TRUE]),
        ("`python3 -c pass` (interpreter alone)", [PYTHON, "-c", "pass"]),
    ] + static


def hyperfine(cases, runs, warmup, rounds, name, env=None, nofile=None):
    """Every run's wall time in seconds per case, as one list per round.
    Each round times all cases one after the other, so a slow spell of the
    machine falls on all of them rather than on one. nofile, if given, is
    the (soft, hard) RLIMIT_NOFILE every command runs under."""
    times_per_case = [[] for _ in cases]
    for round_no in range(rounds):
        json_path = os.path.join(OUT_DIR, "%s-%d.json" % (name, round_no + 1))
        argv = ["hyperfine", "-N", "--style", "basic", "--output", "pipe",
                "--warmup", str(warmup), "--runs", str(runs), "--export-json", json_path]
        for _, case_argv in cases:
            argv.append(" ".join(shlex.quote(a) for a in case_argv))
        run(argv, stdout=subprocess.DEVNULL, env=env, preexec_fn=limit_setter(nofile))
        with open(json_path, encoding="utf-8") as f:
            results = json.load(f)["results"]
        for i, result in enumerate(results):
            times_per_case[i].append(result["times"])
    return times_per_case


def limit_setter(nofile):
    """A preexec_fn that sets RLIMIT_NOFILE to nofile (soft, hard), or None."""
    if nofile is None:
        return None
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, nofile)


def pooled(rounds):
    return [t for times in rounds for t in times]


def quartiles(values):
    """[first quartile, median, third quartile]."""
    return statistics.quantiles(values, n=4, method="inclusive")


def ratio_range(rounds, base_rounds):
    """The lowest and highest ratio of one round's median to the other
    command's median in the same round: how far one round's ratio strays
    (the ratio of the pooled medians may lie just outside it)."""
    ratios = [statistics.median(times) / statistics.median(base)
              for times, base in zip(rounds, base_rounds)]
    return min(ratios), max(ratios)


def peak_rss(argv, repeats, env=None):
    """GNU time's %M in KiB, (median, lowest, highest) over the repeats: the
    largest resident set of the process started and of every descendant it
    waited for."""
    kib = []
    with tempfile.NamedTemporaryFile(mode="r", suffix=".rss") as f:
        for _ in range(repeats):
            run([TIME, "-f", "%M", "-o", f.name] + argv, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            f.seek(0)
            kib.append(int(f.read().split()[-1]))
    return int(statistics.median(kib)), min(kib), max(kib)


def syscalls(argv, follow, nofile=None):
    """System calls of one launch: of every process (-f) or of the first;
    under the (soft, hard) RLIMIT_NOFILE nofile if given."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".strace") as f:
        run(["strace", "-c", "-o", f.name] + (["-f"] if follow else []) + argv,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=limit_setter(nofile))
        for line in f.read().splitlines():
            fields = line.split()
            if fields and fields[-1] == "total":
                return int(fields[3])
    raise RuntimeError("no strace summary for %s" % argv)


def stdout_writes(argv):
    """The write calls of the first process to its standard output (a
    pipe), and the lines it wrote."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".strace") as f:
        proc = run(["strace", "-o", f.name, "-e", "trace=write", "-e", "signal=none"] + argv,
                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        writes = sum(1 for line in f.read().splitlines() if line.startswith("write(1,"))
    return writes, proc.stdout.count(b"\n")


def shared_libraries(executable):
    """The names of the shared libraries the dynamic loader maps for it."""
    names = []
    for line in output_lines(["ldd", executable]):
        name = line.split()[0] if line.split() else ""
        if name.startswith("lib"):
            names.append(name)
    return names


def output_lines(argv):
    try:
        return subprocess.run(argv, capture_output=True, text=True, timeout=60,
                              check=False).stdout.splitlines()
    except (OSError, subprocess.TimeoutExpired):
        return []


def first_line(argv):
    lines = output_lines(argv)
    return lines[0].strip() if lines else "unknown"


def machine():
    model = "unknown"
    for line in output_lines(["lscpu"]):
        if line.startswith("Model name:"):
            model = line.split(":", 1)[1].strip()
    debian = "not Debian"
    if os.path.exists("/etc/debian_version"):
        with open("/etc/debian_version", encoding="utf-8") as f:
            debian = f.read().strip()
    locale = os.environ.get("LC_ALL") or os.environ.get("LANG") or "C (unset)"
    return ("%s, %d CPUs, Linux %s, Debian %s, %s, %s, locale %s"
            % (model, os.cpu_count() or 0, platform.release(), debian,
               " ".join(platform.libc_ver()),
               first_line(["hyperfine", "--version"]), locale))


def time_table(cases, times_per_case, rss_per_case, rss_heading):
    base = statistics.median(pooled(times_per_case[0]))
    rows = ["| Command | Median (ms) | Interquartile range (ms) | Ratio to direct "
            "| Cost over direct (ms) | %s, median (min–max) |" % rss_heading,
            "|---|---:|---:|---:|---:|---:|"]
    for (label, _), rounds, rss in zip(cases, times_per_case, rss_per_case):
        q1, median, q3 = quartiles(pooled(rounds))
        rows.append("| %s | %.3f | %.3f–%.3f | %.2f | %.3f | %d (%d–%d) |"
                    % (label, median * 1e3, q1 * 1e3, q3 * 1e3, median / base,
                       (median - base) * 1e3, rss[0], rss[1], rss[2]))
    return "\n".join(rows)


def native_section(args):
    cases = native_cases(args.launcher, args.static_launcher)
    times_per_case = hyperfine(cases, args.runs, args.warmup, args.rounds, "native")
    rss_per_case = [peak_rss(argv, args.rss_repeats) for _, argv in cases]
    runs = len(pooled(times_per_case[0]))
    lines = ["Native, %d runs per command (%d round%s of %d, each after %d warm-up runs):"
             % (runs, args.rounds, "" if args.rounds == 1 else "s", args.runs, args.warmup), "",
             time_table(cases, times_per_case, rss_per_case, "Peak RSS, max over it and its child (KiB)"), ""]

    base = statistics.median(pooled(times_per_case[0]))
    medians = [statistics.median(pooled(rounds)) for rounds in times_per_case]
    launcher_cost, time_cost, floor_cost = (m - base for m in medians[1:4])
    # The launcher against /usr/bin/time and the floor, round by round.
    time_low, time_high = ratio_range(times_per_case[1], times_per_case[2])
    floor_low, floor_high = ratio_range(times_per_case[1], times_per_case[3])

    def against(cost, other):
        if cost <= other:
            return "at or below it"
        return "%.0f%% above" % (100 * (cost / other - 1)) if other > 0 else "above"

    lines.append("Against its peers: the launcher's median is %.2f times `/usr/bin/time`'s "
                 "(%.2f–%.2f round by round) and %.2f times the floor's (%.2f–%.2f); its cost "
                 "over a direct start is %.3f ms against `/usr/bin/time`'s %.3f ms (%s) and the "
                 "floor's %.3f ms (%s). Peak RSS %d KiB against %d KiB for `/usr/bin/time` and "
                 "%d KiB for the floor (medians)."
                 % (medians[1] / medians[2], time_low, time_high, medians[1] / medians[3],
                    floor_low, floor_high, launcher_cost * 1e3, time_cost * 1e3,
                    against(launcher_cost, time_cost), floor_cost * 1e3,
                    against(launcher_cost, floor_cost), rss_per_case[1][0], rss_per_case[2][0],
                    rss_per_case[3][0]))
    lines.append("")

    static = cases[-1][0] == STATIC_LABEL
    if static:
        files = (args.launcher, args.static_launcher)
        size, static_size = (os.path.getsize(f) for f in files)
        libraries = shared_libraries(args.launcher)
        lines.append("The static build (musl, linked in): %d bytes against the glibc build's "
                     "%d bytes%s (%.2f times its size, each file as built); its median is %.2f times the glibc "
                     "build's, its cost over a direct start %.3f ms against %.3f ms, its peak "
                     "RSS %d KiB against %d KiB."
                     % (static_size, size,
                        " and the shared %s it loads" % ", ".join(libraries) if libraries else "",
                        static_size / size, medians[-1] / medians[1], (medians[-1] - base) * 1e3,
                        launcher_cost * 1e3, rss_per_case[-1][0], rss_per_case[1][0]))
        lines.append("")

    counted = cases[:4] + (cases[-1:] if static else [])
    lines += ["System calls of one launch (strace -c):", "",
              "| Command | Whole launch, child included (`-f`) | First process only |",
              "|---|---:|---:|"]
    for label, argv in counted:
        lines.append("| %s | %d | %d |" % (label, syscalls(argv, True), syscalls(argv, False)))
    writes, lines_out = stdout_writes(cases[1][1])
    lines += ["", "Writes to standard output of one launch (strace, the launcher's process, "
              "output to a pipe): %d `write` calls for %d lines%s."
              % (writes, lines_out, ", one per line" if writes == lines_out else "")]
    return "\n".join(lines)


def portable_section(args):
    """The portable build beside the Linux build: with no listing of the open
    descriptors, its child tries every number below the hard RLIMIT_NOFILE,
    so its cost grows with that limit. Measured at this machine's hard limit,
    with the soft limit at it and at 1024 (a shell's usual soft limit under
    a high hard one); a higher hard limit needs the privilege to raise it."""
    portable = args.portable
    if not os.path.exists(portable):
        return ("Portable table skipped: %s is missing (cmake --preset portable && "
                "cmake --build --preset portable)." % portable)
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    if hard == resource.RLIM_INFINITY:
        return "Portable table skipped: the hard descriptor limit is unlimited here."
    limits = [(hard, hard)] + ([(1024, hard)] if hard > 1024 else [])
    cases = [("Linux build", [args.launcher, TRUE]), ("portable build", [portable, TRUE])]
    runs = max(10, args.runs // 5)
    lines = ["The portable build beside the Linux build (`launcher /bin/true`), %d runs per "
             "command (%d round%s of %d), by descriptor limit:"
             % (runs * args.rounds, args.rounds, "" if args.rounds == 1 else "s", runs), "",
             "| RLIMIT_NOFILE (soft / hard) | System calls, Linux build: whole launch (first "
             "process) | Portable build: whole launch (first process) | Portable median to "
             "Linux median (round by round) |",
             "|---|---:|---:|---:|"]
    for nofile in limits:
        times = hyperfine(cases, runs, max(5, args.warmup // 5), args.rounds,
                          "portable-%d-%d" % nofile, nofile=nofile)
        counts = ["%d (%d)" % (syscalls(argv, True, nofile), syscalls(argv, False, nofile))
                  for _, argv in cases]
        low, high = ratio_range(times[1], times[0])
        ratio = statistics.median(pooled(times[1])) / statistics.median(pooled(times[0]))
        lines.append("| %d / %d | %s | %s | %.2f (%.2f–%.2f) |"
                     % (nofile[0], nofile[1], counts[0], counts[1], ratio, low, high))
    return "\n".join(lines)


# The build before USER32 was loaded only for a box: it imported USER32, so
# every start mapped it. --wine-previous times it in the same run.
PREVIOUS_WINE_LABEL = "USER32 imported at start-up"


def wine_section(args):
    exe = os.path.join(args.win32_dir, "launcher.exe")
    child = os.path.join(args.win32_dir, "tests", "fixture_child.exe")
    if not os.path.exists(exe) or not os.path.exists(child):
        return None, ("Wine table skipped: %s or %s is missing (cmake --preset win32 && "
                      "cmake --build --preset win32)." % (exe, child))
    if shutil.which("wine") is None or shutil.which("wineserver") is None:
        return None, "Wine table skipped: wine is not installed."
    env = dict(os.environ, WINEPREFIX=os.path.join(ROOT, "build", "bench-wine"),
               WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    wine_child = "Z:" + child.replace("/", "\\")
    cases = [("`fixture_child.exe exit 0` (direct, under Wine)", ["wine", child, "exit", "0"]),
             ("`launcher.exe \"fixture_child.exe exit 0\"`",
              ["wine", exe, wine_child + " exit 0"])]
    if args.wine_previous:
        cases.append(("`launcher.exe` of the previous build (%s), same child" % PREVIOUS_WINE_LABEL,
                      ["wine", os.path.abspath(args.wine_previous), wine_child + " exit 0"]))
    # A persistent server, so that neither the prefix's start-up nor the
    # server's is in any timed run. One that already serves the prefix
    # (wineserver -p then fails) does as well.
    os.makedirs(env["WINEPREFIX"], exist_ok=True)
    subprocess.run(["wineserver", "-p"], env=env, timeout=60, check=False)
    try:
        # The first use creates the prefix.
        run(["wine", child, "exit", "0"], env=env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        times_per_case = hyperfine(cases, args.wine_runs, max(3, args.wine_runs // 10), args.rounds,
                                   "wine", env)
        rss_per_case = [peak_rss(argv, max(5, args.rss_repeats // 3), env) for _, argv in cases]
    finally:
        subprocess.run(["wineserver", "-k"], env=env, timeout=60, check=False)
    lines = ["Under Wine (%s), %d runs per command in rounds of %d, wineserver kept running:"
             % (first_line(["wine", "--version"]), len(pooled(times_per_case[0])),
                args.wine_runs), "",
             time_table(cases, times_per_case, rss_per_case, "Peak RSS, GNU time %M of `wine` (KiB)")]
    base = statistics.median(pooled(times_per_case[0])) * 1e3
    median = statistics.median(pooled(times_per_case[1])) * 1e3
    if args.wine_previous:
        old_median = statistics.median(pooled(times_per_case[2])) * 1e3
        lines += ["", "Cost over a direct start in this run: %.1f ms for this build (USER32 loaded "
                  "only for a box) against %.1f ms for the previous build (%s)."
                  % (median - base, old_median - base, PREVIOUS_WINE_LABEL)]
    else:
        # Times of another run are no measure against these: the machine is
        # shared and noisy.
        # Wine's own start-up spreads widely from run to run, so the ratio
        # of this run's medians is the figure to quote.
        lines += ["", "This build (USER32 loaded only for a box) takes %.2f times a direct start "
                  "under Wine, in this run; --wine-previous EXE times the previous build (%s) "
                  "beside it." % (median / base, PREVIOUS_WINE_LABEL)]
    return "\n".join(lines), None


def write_results(text):
    """bench/README.md with this run's tables in its results section, as
    RESULTS; the tracked file is left as it is."""
    with open(README, encoding="utf-8") as f:
        body = f.read()
    begin, end = body.find(BEGIN), body.find(END)
    if begin < 0 or end < begin:
        raise RuntimeError("%s has no %s ... %s section" % (README, BEGIN, END))
    body = body[:begin + len(BEGIN)] + "\n" + text + "\n" + body[end:]
    with open(RESULTS, "w", encoding="utf-8") as f:
        f.write(body)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", default=os.path.join(ROOT, "build", "native", "launcher"))
    parser.add_argument("--portable",
                        default=os.path.join(ROOT, "build", "portable", "launcher"),
                        help="the portable build's launcher, timed beside the Linux build")
    parser.add_argument("--no-portable", action="store_true")
    parser.add_argument("--static-launcher",
                        default=os.path.join(ROOT, "build", "static", "launcher"),
                        help="the static build's launcher, timed beside the other where it exists")
    parser.add_argument("--blocks", type=int, default=300,
                        help="rounds of shuffled blocks for the floor table")
    parser.add_argument("--block-launches", type=int, default=10,
                        help="launches of each command in one block")
    parser.add_argument("--no-floor", action="store_true")
    parser.add_argument("--runs", type=int, default=500, help="timed runs per command and round")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--warmup", type=int, default=50)
    parser.add_argument("--rss-repeats", type=int, default=21)
    parser.add_argument("--win32-dir", default=os.path.join(ROOT, "build", "win32"))
    parser.add_argument("--wine-runs", type=int, default=40)
    parser.add_argument("--wine-previous", metavar="EXE",
                        help="the previous build's launcher.exe, timed beside this one")
    parser.add_argument("--no-wine", action="store_true")
    parser.add_argument("--no-readme", action="store_true",
                        help="only print the tables, without writing %s"
                        % os.path.relpath(RESULTS, ROOT))
    args = parser.parse_args()
    for tool in ("hyperfine", TIME, "strace"):
        if shutil.which(tool) is None:
            sys.exit("bench: %s is missing (scripts/install-deps.sh installs it)" % tool)
    os.makedirs(OUT_DIR, exist_ok=True)
    build_floor()
    build_blocks()

    parts = ["Machine: " + machine(), ""]
    if not args.no_floor:
        parts += [floor_section(args), ""]
    parts += [native_section(args), ""]
    print("\n".join(parts), flush=True)
    portable = ("Portable table skipped (--no-portable)." if args.no_portable
                else portable_section(args))
    parts += [portable, ""]
    print(portable + "\n", flush=True)
    if args.no_wine:
        parts.append("Wine table skipped (--no-wine).")
    else:
        wine, skipped = wine_section(args)
        parts.append(wine if wine is not None else skipped)
        if skipped:
            print(skipped, file=sys.stderr)
    text = "\n".join(parts)
    print(parts[-1])
    if not args.no_readme:
        write_results(text)
        print("\n(written to %s; cp %s %s publishes them)"
              % (os.path.relpath(RESULTS, ROOT), os.path.relpath(RESULTS, ROOT),
                 os.path.relpath(README, ROOT)))


if __name__ == "__main__":
    main()
