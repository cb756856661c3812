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
        # Each row's places at the power of two it grew to, and the list of rows likewise; the
        # limbs (19 digits each, counted by Python) of every entry of each row, laid out in the
        # row's blocks of one word of header and entries until the block reaches 512 words. The
        # estimate reckons the headers from each row's limbs: at most one more a row.
        natural, row = map(int, run("triangle_dump", "sizes").stdout.split()[:2])

        def grown(count, size):
            return (1 << (count - 1).bit_length()) * size

        for depth in (68, 100, 300, 1000):
            with self.subTest(depth=depth):
                expected = grown(depth, row)
                for k in range(depth):
                    digits = [len(str(math.comb(k, j))) for j in range(k + 1)]
                    words = 0  # in the row's last block
                    for limbs in (-(-n // 19) for n in digits):
                        if words == 0 or words >= 512:
                            expected += 8 * words
                            words = 1
                        words += limbs
                    expected += 8 * words + grown(k + 1, natural)
                estimate = float(run("triangle_dump", "estimate", str(depth)).stdout)
                self.assertGreaterEqual(estimate, expected)
                self.assertLessEqual(estimate, expected + 8 * depth)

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
        if {"avx2", "bmi2", "avx512f", "avx512bw", "avx512vbmi"} <= set(flags) and not EMULATOR:
            expected = b"avx512\n"
        elif {"avx2", "bmi2"} <= set(flags) and not EMULATOR:
            expected = b"avx2\n"
        else:
            expected = b"portable\n"
        self.assertEqual(run("triangle_dump", "kernels").stdout, expected)


if __name__ == "__main__":
    main("trirows", "triangle_dump")
