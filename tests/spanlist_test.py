import unittest

from blackbox import main, run

LINES = (b"[0 1 2 3 4]\n[9 2 8 3 4]\n[01 12 23 34]\n[98 82 27 73 34 46 63]\n[37 71 10 03]\n"
         b"[012 123 234]\n[310 100 001]\n[982 823 234 347]\n[0123 1234]\n[9127 1274]\n"
         b"[01234]\n[81228]\n[]\n")


class Output(unittest.TestCase):
    def test_thirteen_lines_whatever_the_arguments(self):
        for args in ([], ["x"], ["3", "4"], ["--help"], [""]):
            with self.subTest(args=args):
                result = run("spanlist", *args)
                self.assertEqual(result.stdout, LINES)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 0)


if __name__ == "__main__":
    main("spanlist")
