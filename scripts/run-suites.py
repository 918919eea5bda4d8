#!/usr/bin/env python3
"""Builds the given presets side by side (scripts/build.sh each, its log in
build/PRESET.build.log, shown when it fails), then runs the tests of all
that built in one ctest run over build/all, which takes in each build's
tests, named PRESET/NAME, with one degree of parallelism across them all.
Ends with each suite's closing summary, as ctest words it, and "All suites
passed."; exits 1 if any build or test failed.

Run: run-suites.py --jobs N PRESET...   (from the root of the tree)
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import threading
import time

# As every test preset runs its tests (CMakePresets.json): the output of a
# failed test shown, 120 s for a test that sets no time-out of its own.
CTEST_OPTIONS = ["--output-on-failure", "--timeout", "120"]
# A result line of ctest's: " 3/40 Test  #3: name ......   Passed    0.1 sec".
RESULT = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(?:\*{3})?(.*?)\s+[\d.]+ sec$")
# A name in a ctest file: [=[name]=], with as many "=" on both sides.
BRACKETED = re.compile(r"\[(=*)\[(.*?)\]\1\]")
# A test property that names fixtures, and its value.
FIXTURES = re.compile(r'(FIXTURES_(?:SETUP|REQUIRED|CLEANUP) )"([^"]*)"')


def build(presets):
    """Configures and builds every preset at once; returns those that built,
    telling of each as it ends."""
    started = time.monotonic()
    built = []

    def one(preset):
        path = os.path.join("build", preset + ".build.log")
        with open(path, "wb") as log:
            status = subprocess.run(["scripts/build.sh", preset], stdout=log,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL).returncode
        if status == 0:
            built.append(preset)
            print("=== %s: built in %.0f s" % (preset, time.monotonic() - started), flush=True)
        else:
            with open(path, errors="replace") as f:
                print("=== %s: build failed\n%s" % (preset, f.read()[-20000:]), flush=True)

    threads = [threading.Thread(target=one, args=(preset,)) for preset in presets]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return [preset for preset in presets if preset in built]


def takes_no_preload(build_dir):
    """Whether the build's tests cannot run under a library the caller
    preloads (faketime's): a sanitizer's runtime must be the first library
    of every process, and libfaketime under it hangs; a Windows build's
    tests run Wine, whose 32-bit processes cannot load a 64-bit preload, so
    that its processes would each keep a clock of their own. Those tests run
    with LD_PRELOAD unset."""
    with open(os.path.join(build_dir, "CMakeCache.txt"), errors="replace") as f:
        cache = f.read()
    if re.search(r"^(LAUNCHER_SANITIZE|LAUNCHER_FUZZ):BOOL=ON$", cache, re.M):
        return True
    # The system the build is for, as CMake keeps it beside the cache.
    files = os.path.join(build_dir, "CMakeFiles")
    for entry in os.listdir(files) if os.path.isdir(files) else ():
        system = os.path.join(files, entry, "CMakeSystem.cmake")
        if os.path.exists(system):
            with open(system, errors="replace") as f:
                if re.search(r'^set\(CMAKE_SYSTEM_NAME "Windows"\)$', f.read(), re.M):
                    return True
    return False


def take_in(preset, source, dest, names, no_preload=None):
    """Copies the build's ctest file in source (and those of its folders)
    to dest, each test named PRESET/NAME and each fixture PRESET/FIXTURE
    (the same name in two builds would be one test or fixture to ctest,
    the properties of one set on the other), run in its own folder as
    before; the tests' names are appended to names. Resource locks keep
    their names: they are the machine's, whichever build takes them."""
    os.makedirs(dest, exist_ok=True)
    if no_preload is None:
        no_preload = takes_no_preload(source)
    lines = []
    with open(os.path.join(source, "CTestTestfile.cmake")) as f:
        for line in f:
            renamed = BRACKETED.sub(lambda m: "[%s[%s/%s]%s]" % (m.group(1), preset, m.group(2),
                                                                m.group(1)), line, count=1)
            if line.startswith("add_test("):
                name = BRACKETED.search(line).group(2)
                names.append(name)
                lines.append(renamed)
                lines.append('set_tests_properties([==[%s/%s]==] PROPERTIES WORKING_DIRECTORY '
                             '"%s")\n' % (preset, name, source))
                if no_preload:
                    lines.append('set_tests_properties([==[%s/%s]==] PROPERTIES '
                                 'ENVIRONMENT_MODIFICATION "LD_PRELOAD=unset:")\n'
                                 % (preset, name))
            elif line.startswith("set_tests_properties("):
                lines.append(FIXTURES.sub(lambda m: '%s"%s"' % (m.group(1), ";".join(
                    preset + "/" + fixture for fixture in m.group(2).split(";"))), renamed))
            elif line.startswith("subdirs("):
                # A folder without tests has no file; ctest passes it by.
                folder = re.match(r'subdirs\("([^"]*)"\)', line).group(1)
                if os.path.exists(os.path.join(source, folder, "CTestTestfile.cmake")):
                    take_in(preset, os.path.join(source, folder), os.path.join(dest, folder),
                            names, no_preload)
                    lines.append(line)
            else:
                lines.append(line)
    with open(os.path.join(dest, "CTestTestfile.cmake"), "w") as f:
        f.writelines(lines)


def run_tests(presets, jobs):
    """One ctest run over every preset's tests; returns {preset: [(name,
    result)]}, a result being ctest's word for it, None where it gave none."""
    combined = os.path.join("build", "all")
    # Anew but for Testing/, where ctest keeps each test's time of the last
    # run and starts the longest first the next time.
    for entry in os.listdir(combined) if os.path.isdir(combined) else ():
        path = os.path.join(combined, entry)
        if os.path.isdir(path) and entry != "Testing":
            shutil.rmtree(path)
    os.makedirs(combined, exist_ok=True)
    names = {}
    with open(os.path.join(combined, "CTestTestfile.cmake"), "w") as f:
        f.write("# Every suite's tests, named PRESET/NAME, made by scripts/run-suites.py.\n")
        for preset in presets:
            names[preset] = []
            take_in(preset, os.path.abspath(os.path.join("build", preset)),
                    os.path.join(combined, preset), names[preset])
            f.write('subdirs("%s")\n' % preset)
    print("=== test: %d tests of %s, %d at a time"
          % (sum(map(len, names.values())), " ".join(presets), jobs), flush=True)
    results = {}
    with open(os.path.join("build", "all.ctest.log"), "w") as log:
        proc = subprocess.Popen(["ctest", "--test-dir", combined, "-j", str(jobs)]
                                + CTEST_OPTIONS, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace")
        for line in proc.stdout:
            match = RESULT.match(line)
            if match:
                results[match.group(1)] = match.group(2)
            sys.stdout.write(line)
            log.write(line)
        proc.wait()
    return {preset: [(name, results.get(preset + "/" + name)) for name in names[preset]]
            for preset in presets}


def summary(results):
    """ctest's closing line for these results, and whether all passed: a
    skipped test passes, a disabled one is not counted."""
    counted = [result for _, result in results if result != "Not Run (Disabled)"]
    if not counted:
        return "No tests were found!!!", False
    failed = sum(1 for result in counted if result not in ("Passed", "Skipped"))
    percent = 100.0 * (len(counted) - failed) / len(counted)
    if failed and percent > 99:
        percent = 99
    return ("%d%% tests passed, %d tests failed out of %d"
            % (round(percent), failed, len(counted)), failed == 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, required=True)
    parser.add_argument("presets", nargs="+")
    options = parser.parse_args()
    os.makedirs("build", exist_ok=True)
    print("=== configure and build: %s" % " ".join(options.presets), flush=True)
    built = build(options.presets)
    results = run_tests(built, options.jobs) if built else {}
    print("=== Summary")
    failed = []
    for preset in options.presets:
        line, passed = summary(results[preset]) if preset in built else ("build failed", False)
        print("%s: %s" % (preset, line))
        if not passed:
            failed.append(preset)
    if failed:
        print("FAILED: " + " ".join(failed))
        return 1
    print("All suites passed.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
