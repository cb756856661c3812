"""The manual pages render with no warning from groff."""
import glob
import os
import re
import subprocess
import sys
import unittest

from blackbox import needs, run_tests

PAGES = sorted(glob.glob(os.path.join(sys.argv[1], "man", "man1", "*.1")))


@needs("groff")
class ManualPages(unittest.TestCase):
    def test_pages_render_without_warnings(self):
        self.assertEqual([os.path.basename(p) for p in PAGES], ["spanlist.1", "trirows.1"])
        for page in PAGES:
            with self.subTest(page=page):
                result = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                # Under 80 columns, in the source and as a terminal of 80 shows it.
                with open(page) as f:
                    long = [line for line in f.read().splitlines() if len(line) >= 80]
                self.assertEqual(long, [])
                shown = subprocess.run(["groff", "-man", "-Tutf8", "-rLL=78n", page],
                                       capture_output=True, text=True).stdout
                plain = re.sub(r".\x08", "", re.sub(r"\x1b\[[0-9;]*m", "", shown))
                self.assertEqual([line for line in plain.splitlines() if len(line) > 80], [])


if __name__ == "__main__":
    run_tests(sys.argv[2:])
