"""A port is one folder: a copy of the tree whose platform/portable is
copied once more, as platform/porthost, is configured with
-DLAUNCHER_HOST=porthost and its launcher and the tables' programs built
with no other edit; then the end-to-end and reliability tables pass against
that build, each case with the command and environment that its own ctest
has for it, the load cases aside. The cases of each class run in one
process, as the runner takes them: a start of Python for each case costs
more than most cases.

Run: test_port_folder.py --source-dir S --work-dir W --cmake C --ctest T --cxx X [names]
"""

import collections
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
sys.path.insert(0, os.path.join(HERE, "..", "package"))
import launcher_harness as harness  # noqa: E402  (found through the path above)
import package_build  # noqa: E402

OPTIONS = None
HOST = "porthost"
# Seconds for the configure, the build and the tables' run, each.
STEP_TIMEOUT = 600
# A share of the machine: the tables run beside the other suites.
JOBS = 4
# What the tables run: the launcher, the child, the reliability cases'
# probe and the allocator that the end-to-end table preloads. The unit
# tests are the portable build's, over the same sources.
TARGETS = ("launcher", "fixture_child", "reliability_probe", "failing_malloc")
# The tables' cases that tell whether the build took the new folder's host
# and what it says it gives (each capability changes what the cases
# expect). The load cases repeat a launch the other cases make, hundreds of
# times, which tells nothing of where its host came from; the portable
# suite runs them over the same code.
TABLES = r"^(end_to_end|reliability)\."
NOT_IN_TABLES = r"^reliability\.Load\."


def step(args, cwd=None):
    """Runs one step of the scratch build; its output in the failure."""
    proc = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, errors="replace", timeout=STEP_TIMEOUT, check=False)
    if proc.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s\n%s" % (
            " ".join(args), proc.returncode, proc.stdout[-12000:], proc.stderr[-8000:]))
    return proc


def registered_runs(build):
    """The tables' cases as the build's ctest has them, grouped into runs,
    one for each class of a runner: {(command without the case, environment,
    folder, class): case names}."""
    shown = step([OPTIONS.ctest, "--test-dir", build, "--show-only=json-v1", "-R", TABLES,
                  "-E", NOT_IN_TABLES]).stdout
    runs = collections.defaultdict(list)
    for test in json.loads(shown)["tests"]:
        properties = {entry["name"]: entry["value"] for entry in test.get("properties", ())}
        *command, case = test["command"]
        key = (tuple(command), tuple(properties.get("ENVIRONMENT", ())),
               properties.get("WORKING_DIRECTORY"), case.split(".")[0])
        runs[key].append(case)
    return runs


def run_cases(key, cases):
    """Runs the cases of one run, which must pass or be skipped, as ctest
    takes a case's exit status; returns how many ran, as the runner says."""
    command, environment, folder, cases_of = key
    env = dict(os.environ, **dict(entry.split("=", 1) for entry in environment))
    proc = subprocess.run(list(command) + cases, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, errors="replace",
                          timeout=STEP_TIMEOUT, check=False)
    if proc.returncode not in (0, harness.ALL_SKIPPED):
        raise AssertionError("%s, %d cases of %s, failed (%d):\n%s\n%s" % (
            " ".join(command), len(cases), cases_of, proc.returncode, proc.stdout[-12000:],
            proc.stderr[-8000:]))
    return int(re.search(r"^Ran (\d+) tests? in ", proc.stderr, re.MULTILINE).group(1))


class PortIsOneFolder(unittest.TestCase):

    def test_copy_of_the_portable_host_builds_and_passes_the_tables(self):
        shutil.rmtree(OPTIONS.work_dir, ignore_errors=True)
        tree = os.path.join(OPTIONS.work_dir, "tree")
        build = os.path.join(OPTIONS.work_dir, "build")
        package_build.copy_tree(OPTIONS.source_dir, tree)
        shutil.copytree(os.path.join(tree, "platform", "portable"),
                        os.path.join(tree, "platform", HOST))

        step([OPTIONS.cmake, "-S", tree, "-B", build, "-G", "Unix Makefiles",
              "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DCMAKE_CXX_COMPILER=" + OPTIONS.cxx,
              "-DLAUNCHER_HOST=" + HOST])
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            self.assertIn("LAUNCHER_HOST:STRING=%s\n" % HOST, cache.read())
        step([OPTIONS.cmake, "--build", build, "-j", str(JOBS), "--target"] + list(TARGETS))
        # The layer's host library is the new folder's.
        self.assertTrue(os.path.exists(os.path.join(build, "platform", HOST,
                                                    "libplatform_host.a")))

        runs = registered_runs(build)
        self.assertTrue(runs)
        with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
            ran = dict(zip(runs, pool.map(run_cases, runs, runs.values())))
        for key, cases in runs.items():
            self.assertEqual(ran[key], len(cases), key)


def configure(options):
    global OPTIONS
    OPTIONS = options


if __name__ == "__main__":
    harness.main(configure, paths=("--source-dir", "--work-dir", "--cmake", "--ctest"),
                 values=("--cxx",))
