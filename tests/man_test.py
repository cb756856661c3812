"""The manual pages render with no warning from groff."""
import glob
import os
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


if __name__ == "__main__":
    run_tests(sys.argv[2:])
