"""Python's own way to start a program and wait for it: one subprocess.run.
The benchmark times this whole script, interpreter start-up included, since
that is what a user who picks Python instead of the launcher pays."""

import subprocess
import sys

subprocess.run(sys.argv[1:], check=False)
