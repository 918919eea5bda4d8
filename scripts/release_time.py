"""The one time stamp of every release artifact, shared by make-zip.py and
make-static-tarball.py."""

import os
import subprocess


def source_date_epoch(changelog):
    """SOURCE_DATE_EPOCH, or the date of the changelog's latest entry."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    return int(subprocess.run(["dpkg-parsechangelog", "-l", changelog, "-S", "Timestamp"],
                              check=True, capture_output=True, text=True).stdout)
