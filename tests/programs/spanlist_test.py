import unittest

from blackbox import SPANLIST_LINES, main, run


class Output(unittest.TestCase):
    def test_thirteen_lines_whatever_the_arguments(self):
        for args in ([], ["x"], ["3", "4"], ["--help"], [""]):
            with self.subTest(args=args):
                result = run("spanlist", *args)
                self.assertEqual(result.stdout, SPANLIST_LINES)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 0)


if __name__ == "__main__":
    main("spanlist")
