"""The tests' list of the launcher's texts (tests/support/narration.txt),
which every other test reads, is the launcher's own: the wide literals of
launcher/launcher.cpp, in the order of its code, are the list's texts,
quoted byte for byte as the list quotes them. A text changed, added, moved
or dropped on either side fails here, with both lists shown.

Run: launcher_texts_test.py --source-dir S [names]
"""

import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "harness"))
import launcher_harness as harness  # noqa: E402  (found through the path above)
import launcher_texts as texts  # noqa: E402

OPTIONS = None

# What C++ source holds that can hide a quote or look like one: comments,
# character literals and string literals, a wide one's text its group.
TOKEN = re.compile(r'//[^\n]*|/\*.*?\*/|\'(?:[^\'\\\n]|\\.)*\'|(L?)"((?:[^"\\\n]|\\.)*)"',
                   re.S)


def wide_literals(source):
    """The texts of the wide string literals of C++ source, in order, as
    quoted there."""
    return [match.group(2) for match in TOKEN.finditer(source) if match.group(1) == "L"]


class TextsAreTheLaunchers(unittest.TestCase):
    maxDiff = None

    def test_the_list_is_the_launchers_code_in_order(self):
        path = os.path.join(OPTIONS.source_dir, "launcher", "launcher.cpp")
        with open(path, encoding="utf-8") as source:
            product = wide_literals(source.read())
        listed = texts.narration_entries()
        self.assertEqual(product, [quoted for _, quoted in listed],
                         "%s's wide texts (first) against %s's (second)"
                         % (path, os.path.normpath(texts.NARRATION_FILE)))

    def test_the_reader_takes_every_kind_of_source_text(self):
        # What would hide a text from the comparison or show one that is
        # not printed.
        source = ('// L"commented"\n/* L"in a block\n" */ char c = \'"\'; '
                  'f(L"a \\"b\\" \\\\ c\\n", "narrow", L"d // e");')
        self.assertEqual(wide_literals(source), ['a \\"b\\" \\\\ c\\n', "d // e"])


def configure(options):
    global OPTIONS
    OPTIONS = options


if __name__ == "__main__":
    harness.main(configure, paths=("--source-dir",))
