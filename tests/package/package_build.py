"""What the package tests share: a copy of the tree under test as a user
would have it (the files git tracks, or everything but build/ and .git
where it is no checkout), and scripts/package.sh run in such a copy. Run
as a program, it makes one package that way for tests that share it."""

import argparse
import os
import shutil
import subprocess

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


def package(tree, what, env=None, umask=None, wrapper=()):
    """Runs tree's scripts/package.sh WHAT (deb or zip) under wrapper (a
    command prefix such as faketime's) with env and umask; returns the
    path it printed last."""
    preexec = None if umask is None else (lambda: os.umask(umask))
    proc = subprocess.run(list(wrapper) + [os.path.join(tree, "scripts", "package.sh"), what],
                          cwd=tree, env=env, preexec_fn=preexec, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=BUILD_TIMEOUT, check=False)
    if proc.returncode != 0:
        raise AssertionError("package.sh %s failed (%d):\n%s%s" % (
            what, proc.returncode, proc.stdout[-4000:], proc.stderr[-8000:]))
    return proc.stdout.splitlines()[-1]


def main():
    """package_build.py --source-dir S --tree T WHAT: T made anew as a copy
    of S, then its scripts/package.sh WHAT run; prints the path it made."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--tree", required=True)
    parser.add_argument("what", choices=("deb", "zip"))
    options = parser.parse_args()
    shutil.rmtree(options.tree, ignore_errors=True)
    copy_tree(os.path.abspath(options.source_dir), options.tree)
    print(package(os.path.abspath(options.tree), options.what))


if __name__ == "__main__":
    main()
