"""Helpers for the black-box tests: the programs under test come as command-line arguments."""
import math
import subprocess
import sys
import unittest

PROGRAMS = {}

# What spanlist prints, whatever its command line.
SPANLIST_LINES = (b"[0 1 2 3 4]\n[9 2 8 3 4]\n[01 12 23 34]\n[98 82 27 73 34 46 63]\n"
                  b"[37 71 10 03]\n[012 123 234]\n[310 100 001]\n[982 823 234 347]\n"
                  b"[0123 1234]\n[9127 1274]\n[01234]\n[81228]\n[]\n")


def comb_lines(depth, entry=lambda value: value):
    """The first `depth` rows as list lines, each entry entry(C(k, j)): the oracle is Python's
    math.comb."""
    return "".join(
        "[" + " ".join(str(entry(math.comb(k, j))) for j in range(k + 1)) + "]\n"
        for k in range(depth)
    ).encode()


def run(program, *args, timeout=60, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    return subprocess.run([PROGRAMS[program], *args], timeout=timeout, **kwargs)


def main(*names):
    """unittest.main, after taking one program path per name from the command line."""
    for name, path in zip(names, sys.argv[1:]):
        PROGRAMS[name] = path
    unittest.main(argv=[sys.argv[0], *sys.argv[1 + len(names):]], verbosity=2)
