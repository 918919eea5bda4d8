"""What the package tests share: a copy of the tree under test as a user
would have it (the files git tracks, or everything but build/ and .git
where it is no checkout), scripts/package.sh run in such a copy, a PATH
without MinGW-w64 and Wine, what hardening-check says, and the users'
README with its example run. Run as a program, it makes one package that
way for tests that share it."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
import launcher_texts as texts  # noqa: E402  (found through the path above)

# Seconds for one package build: dpkg-buildpackage or the win32 build.
BUILD_TIMEOUT = 600


def tracked_files(source_dir):
    """The tree's files, relative to it: git's list where the tree is a
    checkout of its own, less the files deleted from the work tree."""
    top = subprocess.run(["git", "-C", source_dir, "rev-parse", "--show-toplevel"],
                         capture_output=True, text=True, check=False)
    if top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(
            source_dir):
        listed = subprocess.run(["git", "-C", source_dir, "ls-files", "-z"], check=True,
                                capture_output=True).stdout.decode().split("\0")
        return sorted(name for name in listed
                      if name and os.path.lexists(os.path.join(source_dir, name)))
    names = []
    for folder, dirs, files in os.walk(source_dir):
        dirs[:] = [d for d in dirs if d not in (".git", "__pycache__")
                   and not (folder == source_dir and d == "build")]
        names.extend(os.path.relpath(os.path.join(folder, f), source_dir) for f in files)
    return sorted(names)


def copy_tree(source_dir, dest, umask=0o022):
    """Copies the tree's files to dest as a checkout made under umask would
    have them: only the executable bit kept from each file's mode."""
    for name in tracked_files(source_dir):
        source = os.path.join(source_dir, name)
        target = os.path.join(dest, name)
        os.makedirs(os.path.dirname(target), mode=0o777 & ~umask, exist_ok=True)
        if os.path.islink(source):
            os.symlink(os.readlink(source), target)
            continue
        shutil.copyfile(source, target)
        executable = os.stat(source).st_mode & 0o100
        os.chmod(target, (0o777 if executable else 0o666) & ~umask)


def run_package(tree, what=None, env=None, umask=None, wrapper=()):
    """Runs tree's scripts/package.sh [WHAT] under wrapper (a command prefix
    such as faketime's) with env and umask; returns the finished process."""
    preexec = None if umask is None else (lambda: os.umask(umask))
    argv = list(wrapper) + [os.path.join(tree, "scripts", "package.sh")] + ([what] if what else [])
    return subprocess.run(argv, cwd=tree, env=env, preexec_fn=preexec, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=BUILD_TIMEOUT, check=False)


def listed_release(stdout):
    """The release folder and the paths that package.sh printed after it,
    last; None where it printed no such list."""
    lines = stdout.splitlines()
    heads = [i for i, line in enumerate(lines) if line.startswith("=== release: ")]
    if not heads:
        return None, []
    return lines[heads[-1]][len("=== release: "):], lines[heads[-1] + 1:]


def package(tree, what=None, env=None, umask=None, wrapper=()):
    """scripts/package.sh [WHAT] as run_package runs it, which must succeed;
    returns the paths of the release folder's files it printed last."""
    proc = run_package(tree, what, env, umask, wrapper)
    if proc.returncode != 0:
        raise AssertionError("package.sh %s failed (%d):\n%s%s" % (
            what or "", proc.returncode, proc.stdout[-4000:], proc.stderr[-8000:]))
    return listed_release(proc.stdout)[1]


# Programs whose names give away a cross tool chain (MinGW-w64, musl's, one
# for another Linux processor) or Wine.
WINDOWS_TOOLS = re.compile(r"^(i686|x86_64)-w64-mingw32-|^wine|^winegcc|^wineserver|^musl-"
                           r"|^(aarch64|arm|i686|powerpc64le|riscv64|s390x)-linux-gnu(eabihf)?-")
# The other processors' Debian names and their cross compilers.
CROSS_COMPILERS = {"arm64": "aarch64-linux-gnu-g++", "armhf": "arm-linux-gnueabihf-g++",
                   "i386": "i686-linux-gnu-g++", "ppc64el": "powerpc64le-linux-gnu-g++",
                   "riscv64": "riscv64-linux-gnu-g++", "s390x": "s390x-linux-gnu-g++"}


def path_without_windows_tools(folder):
    """A PATH of links in folder to every program on this PATH but MinGW-w64's,
    musl's, Wine's and the other processors' cross tool chains, as on a
    machine with only the Debian build tools."""
    os.makedirs(folder, exist_ok=True)
    for directory in os.environ.get("PATH", "/usr/bin:/bin").split(os.pathsep):
        if not os.path.isdir(directory):
            continue
        for name in os.listdir(directory):
            link = os.path.join(folder, name)
            if WINDOWS_TOOLS.match(name) or os.path.lexists(link):
                continue
            os.symlink(os.path.join(directory, name), link)
    return folder


def hardening(path):
    """hardening-check's verdict on the program, {check: answer}, and its
    whole output."""
    proc = subprocess.run(["hardening-check", path], capture_output=True, text=True,
                          timeout=BUILD_TIMEOUT, check=False)
    lines = dict(line.strip().split(": ", 1) for line in proc.stdout.splitlines()[1:]
                 if ": " in line)
    return lines, proc.stdout + proc.stderr


# hardening-check's lines that must say yes, as this Debian can have them:
# no function of the launcher has a frame big enough for a stack clash
# probe, and Debian 12's C start files (crt1.o, crti.o) carry no IBT or
# shadow stack mark, so no program linked here has control-flow
# integrity; the compiler's own options for both are read from the debug
# information instead.
HARDENED = ("Position Independent Executable", "Stack protected", "Fortify Source functions",
            "Read-only relocations", "Immediate binding")
STACK_CLASH = r"^(yes|unknown, no -fstack-clash-protection instructions found)$"
HARDENING_OPTIONS = ("-O2", "-fstack-protector-strong")


def hardening_options(processor_flags):
    """The options every hardened compilation carries: HARDENING_OPTIONS and
    those of the processor's that the compiler takes, as the build found
    them (a space-separated list: -fcf-protection exists for x86 alone)."""
    return HARDENING_OPTIONS + tuple(processor_flags.split())


def producers(path):
    """The compiler command lines in the program's (or its debug file's)
    DWARF information."""
    info = subprocess.run(["readelf", "--debug-dump=info", path], capture_output=True,
                          text=True, timeout=BUILD_TIMEOUT, check=True).stdout
    return set(re.findall(r"DW_AT_producer\s*:.*?: (GNU .*)", info))


def users_readme(source_dir, version):
    """The users' README that the Debian package and the static tarball
    ship, as the build fills in the version."""
    with open(os.path.join(source_dir, "docs", "README-linux.txt"), "rb") as f:
        return f.read().replace(b"@PROJECT_VERSION@", version.encode())


def bad_underlines(text):
    """The titles and headings of a text whose line of = or - under them
    is not as long as they are."""
    lines = text.split("\n")
    return [lines[i - 1] for i in range(1, len(lines))
            if re.fullmatch(r"=+|-+", lines[i]) and len(lines[i]) != len(lines[i - 1])]


def readme_example(text):
    """The README's example run: the command after "$ " and the lines it
    prints, as the README shows them."""
    lines = text.split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("    $ launcher "))
    printed = []
    for line in lines[start + 1:]:
        if not line.startswith("    "):
            break
        printed.append(line[4:] + "\n")
    return lines[start][len("    $ "):], printed


def check_readme_example(test, text, path):
    """Runs the README's example as printed, by sh with PATH, and checks
    that it prints what the README shows, the numbers aside (the child's
    line may fall anywhere among the narration's, in a pipe)."""
    command, printed = readme_example(text)
    proc = subprocess.run(["sh", "-c", command], env=dict(os.environ, PATH=path),
                          stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=BUILD_TIMEOUT, start_new_session=True, check=False)
    test.assertEqual((proc.returncode, proc.stderr), (0, ""), command)
    numbers = re.compile(r"\d+")
    shown_narration, shown_child = texts.split_output("".join(printed))
    narration, child = texts.split_output(proc.stdout)
    test.assertEqual(numbers.sub("N", narration), numbers.sub("N", shown_narration), command)
    test.assertEqual(child, shown_child, command)


def main():
    """package_build.py --source-dir S --tree T [--nocheck] WHAT: T made anew
    as a copy of S, then its scripts/package.sh WHAT run, the deb without
    MinGW-w64 or Wine on PATH (and with --nocheck, without its tests); prints
    the paths it made. Another processor's package (deb-ARCH) is unpacked in
    T/unpacked too."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--tree", required=True)
    parser.add_argument("--nocheck", action="store_true")
    parser.add_argument("what", choices=("deb", "zip") + tuple(
        "deb-" + arch for arch in CROSS_COMPILERS))
    options = parser.parse_args()
    shutil.rmtree(options.tree, ignore_errors=True)
    copy_tree(os.path.abspath(options.source_dir), options.tree)
    env = None
    with tempfile.TemporaryDirectory(prefix="launcher-path-") as scratch:
        if options.what == "deb":
            env = dict(os.environ, PATH=path_without_windows_tools(scratch))
            if options.nocheck:
                env["DEB_BUILD_OPTIONS"] = "nocheck"
        made = package(os.path.abspath(options.tree), options.what, env)
    print("\n".join(made))
    if options.what.startswith("deb-"):
        # Another processor's launcher, unpacked for the end-to-end table.
        deb = next(path for path in made if os.path.basename(path).startswith("launcher_")
                   and path.endswith("_%s.deb" % options.what[4:]))
        subprocess.run(["dpkg-deb", "-x", deb, os.path.join(options.tree, "unpacked")],
                       check=True, timeout=BUILD_TIMEOUT)


if __name__ == "__main__":
    main()
