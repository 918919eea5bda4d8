#!/usr/bin/env python3
"""Configures the given presets side by side, then runs one ctest over
build/all, which takes in each build's tests, named PRESET/NAME, and the
builds themselves: PRESET/build (`cmake --build --preset PRESET`, its log in
build/PRESET.build.log, shown when it fails) is a test that every test of
the preset waits for, so that a suite's tests start as soon as its own
build is done, beside the builds still running. Ends with each suite's
closing summary, as ctest words it, and "All suites passed."; exits 1 if
any configure, build or test failed.

The tests share the machine by what they spend: at most --jobs of them
spend processor time at once; those labelled wait-bound, which mostly wait
(on Wine, say), take up to --wait-jobs more places; the builds, each of
which uses every core, take places of their own, one for every four cores
(one at least), in the order given.

Run: run-suites.py --jobs N [--wait-jobs M] PRESET...   (from the root of the tree)
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import threading

# As every test preset runs its tests (CMakePresets.json): the output of a
# failed test shown, 120 s for a test that sets no time-out of its own.
CTEST_OPTIONS = ["--output-on-failure", "--timeout", "120"]
# A result line of ctest's: " 3/40 Test  #3: name ......   Passed    0.1 sec".
RESULT = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(?:\*{3})?(.*?)\s+[\d.]+ sec$")
# A name in a ctest file: [=[name]=], with as many "=" on both sides.
BRACKETED = re.compile(r"\[(=*)\[(.*?)\]\1\]")
# A test property that names fixtures, and its value.
FIXTURES = re.compile(r'(FIXTURES_(?:SETUP|REQUIRED|CLEANUP) )"([^"]*)"')
# The properties this script sets on every test itself, which no test may
# set of its own: they would take the place of each other.
OWN_PROPERTIES = re.compile(r'(?:^|\s)(RESOURCE_GROUPS|PROCESSORS) "')
# A test's labels.
LABELS = re.compile(r'(?:^|\s)LABELS "([^"]*)"')
# The label of a test that mostly waits (for Wine, a display, a timer of
# another program's) and spends little processor time.
WAIT_BOUND = "wait-bound"
# The build of a preset, the first test of its suite: the time-out of a
# build of every preset on two cores, many times over.
BUILD_TEST = "build"
BUILD_TIMEOUT = 3600
# Cores per build that runs at once: each uses every core, but links and
# waits for its slowest object at times, so that a few at once keep the
# cores busy; more would only share them, each build ending later, and its
# tests starting later.
CORES_PER_BUILD = 4


def build_fixture(preset):
    """The fixture that every test of the preset requires: its build."""
    return "run-suites/%s/built" % preset


def configure(presets):
    """Configures every preset at once (scripts/configure.sh, its log in
    build/PRESET.configure.log, shown when it fails); returns those that
    configured."""
    configured = []

    def one(preset):
        path = os.path.join("build", preset + ".configure.log")
        status = subprocess.run(["scripts/configure.sh", preset], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL).returncode
        if status == 0:
            configured.append(preset)
        else:
            with open(path, errors="replace") as f:
                print("=== %s: configure failed\n%s" % (preset, f.read()[-20000:]), flush=True)

    threads = [threading.Thread(target=one, args=(preset,)) for preset in presets]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return [preset for preset in presets if preset in configured]


def builds_named(build_dir, presets):
    """The other presets among presets whose build folder this build's cache
    names (the 32-bit Windows build's zip holds the 64-bit build's
    launcher.exe): its tests wait for those builds too."""
    with open(os.path.join(build_dir, "CMakeCache.txt"), errors="replace") as f:
        paths = set(os.path.realpath(value) for value in
                    re.findall(r"^[A-Za-z0-9_]+:PATH=(.*)$", f.read(), re.M) if value)
    return [preset for preset in presets
            if os.path.realpath(os.path.join("build", preset)) in paths
            and os.path.realpath(os.path.join("build", preset)) != os.path.realpath(build_dir)]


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


def take_in(preset, source, dest, names, needs, no_preload=None):
    """Copies the build's ctest file in source (and those of its folders)
    to dest, each test named PRESET/NAME and each fixture PRESET/FIXTURE
    (the same name in two builds would be one test or fixture to ctest,
    the properties of one set on the other), run in its own folder as
    before, after the fixtures of needs (the builds it runs); the tests'
    names are appended to names. Resource locks keep their names: they are
    the machine's, whichever build takes them. Each test takes a place of
    the processors' or, labelled wait-bound, of the waits'."""
    os.makedirs(dest, exist_ok=True)
    if no_preload is None:
        no_preload = takes_no_preload(source)
    lines = []
    unset = []

    def ours(properties):
        """properties (a set_tests_properties' list, renamed) with what
        this script adds."""
        own = OWN_PROPERTIES.search(properties)
        if own:
            raise SystemExit("%s: a test sets %s of its own, which scripts/run-suites.py "
                             "sets on every test" % (source, own.group(1)))
        required = ";".join(needs)
        if re.search(r'FIXTURES_REQUIRED "', properties):
            properties = re.sub(r'(FIXTURES_REQUIRED ")([^"]*)"',
                                lambda m: '%s%s;%s"' % (m.group(1), m.group(2), required),
                                properties, count=1)
        else:
            properties += ' FIXTURES_REQUIRED "%s"' % required
        labels = LABELS.search(properties)
        waits = labels and WAIT_BOUND in labels.group(1).split(";")
        return properties + ' RESOURCE_GROUPS "%s:1"' % ("wait" if waits else "cpu")

    with open(os.path.join(source, "CTestTestfile.cmake")) as f:
        for line in f:
            renamed = BRACKETED.sub(lambda m: "[%s[%s/%s]%s]" % (m.group(1), preset, m.group(2),
                                                                m.group(1)), line, count=1)
            if line.startswith("add_test("):
                name = BRACKETED.search(line).group(2)
                names.append(name)
                unset.append(name)
                lines.append(renamed)
                lines.append('set_tests_properties([==[%s/%s]==] PROPERTIES WORKING_DIRECTORY '
                             '"%s")\n' % (preset, name, source))
                if no_preload:
                    lines.append('set_tests_properties([==[%s/%s]==] PROPERTIES '
                                 'ENVIRONMENT_MODIFICATION "LD_PRELOAD=unset:")\n'
                                 % (preset, name))
            elif line.startswith("set_tests_properties("):
                name = BRACKETED.search(line).group(2)
                renamed = FIXTURES.sub(lambda m: '%s"%s"' % (m.group(1), ";".join(
                    preset + "/" + fixture for fixture in m.group(2).split(";"))), renamed)
                if name in unset:
                    unset.remove(name)
                    head, _, tail = renamed.rstrip("\n").rpartition(")")
                    renamed = ours(head) + ")" + tail + "\n"
                lines.append(renamed)
            elif line.startswith("subdirs("):
                # A folder without tests has no file; ctest passes it by.
                folder = re.match(r'subdirs\("([^"]*)"\)', line).group(1)
                if os.path.exists(os.path.join(source, folder, "CTestTestfile.cmake")):
                    take_in(preset, os.path.join(source, folder), os.path.join(dest, folder),
                            names, needs, no_preload)
                    lines.append(line)
            else:
                lines.append(line)
    for name in unset:
        lines.append("set_tests_properties([==[%s/%s]==] PROPERTIES%s)\n"
                     % (preset, name, ours("")))
    with open(os.path.join(dest, "CTestTestfile.cmake"), "w") as f:
        f.writelines(lines)


def cmake_string(text):
    """text as a quoted argument of a ctest file, as CMake writes one."""
    return '"%s"' % re.sub(r'([\\"$])', r"\\\1", text)


def run_tests(presets, jobs, wait_jobs):
    """One ctest run over every preset's build and tests; returns {preset:
    (built, [(name, result)])}, a result being ctest's word for it, None
    where it gave none."""
    combined = os.path.join("build", "all")
    # Anew but for Testing/, where ctest keeps each test's time of the last
    # run and starts the longest first the next time.
    for entry in os.listdir(combined) if os.path.isdir(combined) else ():
        path = os.path.join(combined, entry)
        if entry != "Testing":
            if os.path.isdir(path):
                shutil.rmtree(path)
            else:
                os.unlink(path)
    os.makedirs(combined, exist_ok=True)
    root = os.path.abspath(".")
    cores = len(os.sched_getaffinity(0))
    names = {}
    with open(os.path.join(combined, "CTestTestfile.cmake"), "w") as f:
        f.write("# Every suite's build and tests, named PRESET/NAME, made by "
                "scripts/run-suites.py.\n")
        for index, preset in enumerate(presets):
            names[preset] = []
            source = os.path.abspath(os.path.join("build", preset))
            dest = os.path.join(combined, preset)
            needs = [build_fixture(other) for other in [preset] + builds_named(source, presets)]
            take_in(preset, source, dest, names[preset], needs)
            # The build first, in a place of its own: it uses every core,
            # as scripts/build.sh builds. The builds start in the order
            # given, ctest starting the costliest first.
            log = os.path.join(root, "build", preset + ".build.log")
            script = ('cmake --build --preset "$1" -j %d >"$2" 2>&1 && exit 0; '
                      'tail -c 20000 "$2"; exit 1' % cores)
            with open(os.path.join(dest, "CTestTestfile.cmake")) as tests:
                taken = tests.read()
            with open(os.path.join(dest, "CTestTestfile.cmake"), "w") as tests:
                tests.write("add_test([==[%s/%s]==] sh -c %s sh %s %s)\n"
                            % (preset, BUILD_TEST, cmake_string(script), cmake_string(preset),
                               cmake_string(log)))
                tests.write('set_tests_properties([==[%s/%s]==] PROPERTIES WORKING_DIRECTORY %s '
                            'FIXTURES_SETUP "%s" RESOURCE_GROUPS "build:1" TIMEOUT %d '
                            'COST %d)\n'
                            % (preset, BUILD_TEST, cmake_string(root), build_fixture(preset),
                               BUILD_TIMEOUT, 100000 - index))
                tests.write(taken)
            f.write('subdirs("%s")\n' % preset)
    builds = max(1, cores // CORES_PER_BUILD)
    resources = os.path.join(combined, "resources.json")
    with open(resources, "w") as f:
        json.dump({"version": {"major": 1, "minor": 0}, "local": [{
            "cpu": [{"id": "0", "slots": jobs}], "wait": [{"id": "0", "slots": wait_jobs}],
            "build": [{"id": "0", "slots": builds}]}]}, f)
    print("=== build and test: %d tests of %s, %d at a time, %d more that wait, %d build%s at a "
          "time" % (sum(map(len, names.values())), " ".join(presets), jobs, wait_jobs, builds,
                    "" if builds == 1 else "s"), flush=True)
    results = {}
    with open(os.path.join("build", "all.ctest.log"), "w") as log:
        proc = subprocess.Popen(["ctest", "--test-dir", combined, "-j",
                                 str(jobs + wait_jobs + builds),
                                 "--resource-spec-file", os.path.abspath(resources)]
                                + CTEST_OPTIONS, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace")
        for line in proc.stdout:
            match = RESULT.match(line)
            if match:
                results[match.group(1)] = match.group(2)
            sys.stdout.write(line)
            log.write(line)
        proc.wait()
    return {preset: (results.get(preset + "/" + BUILD_TEST) == "Passed",
                     [(name, results.get(preset + "/" + name)) for name in names[preset]])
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
    parser.add_argument("--wait-jobs", type=int)
    parser.add_argument("presets", nargs="+")
    options = parser.parse_args()
    # Twice as many again for the tests that wait: a Wine test spends a
    # small part of its time on the processor.
    wait_jobs = 2 * options.jobs if options.wait_jobs is None else options.wait_jobs
    os.makedirs("build", exist_ok=True)
    print("=== configure: %s" % " ".join(options.presets), flush=True)
    configured = configure(options.presets)
    results = run_tests(configured, options.jobs, wait_jobs) if configured else {}
    print("=== Summary")
    failed = []
    for preset in options.presets:
        if preset not in configured:
            line, passed = "configure failed", False
        elif not results[preset][0]:
            line, passed = "build failed", False
        else:
            line, passed = summary(results[preset][1])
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
