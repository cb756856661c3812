"""Triangle against computations of its own: math.comb, reduced modulo 2^64 for the wrapped
64-bit rows, and the product formula C(k, j) = C(k, j - 1) * (k - j + 1) / j for exact rows."""
import math
import random
import unittest

from blackbox import EMULATOR, comb_lines, main, run


def signed64(value):
    value %= 1 << 64
    return value - (1 << 64) if value >= 1 << 63 else value


class Oracle(unittest.TestCase):
    def test_wrapped_rows_are_the_exact_ones_modulo_2_to_64(self):
        result = run("triangle_dump", "wrapped", "70")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, comb_lines(70, signed64))

    def test_exact_rows_against_math_comb(self):
        result = run("triangle_dump", "exact", "400")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, comb_lines(400))

    def test_exact_rows_through_a_stream_against_math_comb(self):
        result = run("triangle_dump", "stream", "300")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, comb_lines(300))

    def test_order_of_exact_entries_against_python_integers(self):
        # Every entry against the one before it, row by row: equal ones (the mirror images),
        # and larger and smaller ones, with the same number of limbs or not.
        entries = [math.comb(k, j) for k in range(400) for j in range(k + 1)]
        expected = "".join("<" if b < a else ">" if b > a else "="
                           for a, b in zip(entries, entries[1:]))
        result = run("triangle_dump", "order", "400")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.decode(), expected)

    def test_estimated_memory_against_the_allocations_python_counts(self):
        # Each entry's limbs (19 digits each, counted by Python) in one of glibc's blocks, each
        # row's places at the power of two it grew to, and the list of rows, likewise. A block
        # has a header of a word, steps of two words (or of the largest alignment, where that is
        # more) and four words at least, rounded up to a step: on a 64-bit processor an 8-byte
        # header, 16-byte steps and 32 bytes at least. The sizes are the target's own.
        natural, row, word, alignment = map(int, run("triangle_dump", "sizes").stdout.split())
        step = max(2 * word, alignment)

        def block(size):
            return max(-(-4 * word // step) * step, -(-(size + word) // step) * step)

        def grown(count, size):
            return block((1 << (count - 1).bit_length()) * size)

        for depth in (68, 100, 300, 1000):
            with self.subTest(depth=depth):
                expected = grown(depth, row)
                for k in range(depth):
                    half = [len(str(math.comb(k, j))) for j in range(k // 2 + 1)]
                    digits = half + half[:(k + 1) // 2][::-1]  # a row mirrors itself
                    expected += sum(block(-(-n // 19) * 8) for n in digits) + grown(k + 1, natural)
                self.assertEqual(float(run("triangle_dump", "estimate", str(depth)).stdout),
                                 expected)

    def test_random_entries_of_1000_rows_against_the_product_formula(self):
        result = run("trirows", "1000", timeout=120)
        self.assertEqual(result.returncode, 0)
        rows = result.stdout.split(b"\n")
        self.assertEqual(len(rows), 1001)
        self.assertEqual(rows[-1], b"")
        rng = random.Random(20261220)
        for _ in range(200):
            k = rng.randrange(1000)
            j = rng.randrange(k + 1)
            c = 1
            for i in range(1, j + 1):
                c = c * (k - i + 1) // i
            entries = rows[k][1:-1].split(b" ")
            self.assertEqual(len(entries), k + 1)
            self.assertEqual(int(entries[j]), c, f"C({k}, {j})")


class Kernels(unittest.TestCase):
    def test_the_widest_version_the_processor_runs_is_chosen(self):
        # The kernel's own reading of the processor, which lists only the extensions that both
        # the processor and the kernel support (the kernel must save the wide registers).
        with open("/proc/cpuinfo") as f:
            flags = next(line for line in f if line.startswith("flags")).split(":")[1].split()
        # A build for another processor has no SIMD version; qemu-user runs it, not this one.
        if {"avx2", "bmi2"} <= set(flags) and not EMULATOR:
            expected = b"avx2\n"
        else:
            expected = b"portable\n"
        self.assertEqual(run("triangle_dump", "kernels").stdout, expected)


if __name__ == "__main__":
    main("trirows", "triangle_dump")
