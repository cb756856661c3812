#!/usr/bin/env python3
"""Runs trirows side by side with its peer programs and prints how they compare.

  compare.py --trirows T --gmp G --iostream I [--floor F] [--spanlist S] [--runs N]
             [--depth D] [--sinks null,pipe,file] [--only TEXT]
  compare.py --trirows T --gmp G --iostream I --check

Each comparison runs the two commands in turn (A B A B ..., after one warm-up run of each; 15
pairs unless --runs says otherwise), so that both meet the same state of a shared, noisy
machine, and reports the median of the per-pair ratios of wall time, which is steadier than a
ratio of medians, each command's median wall time and slowest run, its median user and system
time (the kernel's share), and its largest peak resident memory (as the kernel counts a
child's, never less than this script's own memory when it started the child: about 15 MiB, so
smaller peaks read as that). Output goes to one of three sinks: /dev/null; a pipe that this
script drains as fast as it can, in 1 MiB reads into one buffer; or a regular file, removed
after each run. The wall time of a pipe run ends when the reader has seen end of file and the
program has been reaped. With --floor, trirows into a pipe is also set against the pipe's own
floor: a writer of the same bytes, saved beforehand, from memory, one write per line.

--check times nothing: it checks that every peer prints what trirows prints, byte for byte.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
NAIVE = os.path.join(HERE, "peers", "naive.py")


def once(cmd, sink, folder):
    """One run of `cmd` into `sink`: (wall seconds, peak resident MiB, exit code, bytes, user
    seconds, system seconds)."""
    out = None
    if sink == "null":
        out = open(os.devnull, "wb")
    elif sink == "file":
        out = tempfile.TemporaryFile(dir=folder)
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=out if out else subprocess.PIPE, stderr=subprocess.DEVNULL)
    size = None
    if sink == "pipe":
        size = 0
        buffer = bytearray(1 << 20)
        view = memoryview(buffer)
        fd = p.stdout.fileno()
        while n := os.readv(fd, [view]):
            size += n
        p.stdout.close()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    if out:
        if sink == "file":
            size = os.fstat(out.fileno()).st_size
        out.close()
    return (wall, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status), size,
            usage.ru_utime, usage.ru_stime)


def compare(label, a, b, runs, sinks, folder):
    """Runs `a` into sinks[0] and `b` into sinks[1] in turn and prints one row of the table."""
    def pair():
        return once(a, sinks[0], folder), once(b, sinks[1], folder)
    pair()
    pairs = [pair() for _ in range(runs)]
    codes = {r[2] for p in pairs for r in p}
    if codes != {0}:
        sys.exit(f"{label}: exit codes {sorted(codes)}")
    ratio = statistics.median(x[0] / y[0] for x, y in pairs)

    def side(i):
        median = statistics.median(p[i][0] for p in pairs)
        slowest = max(p[i][0] for p in pairs)
        user, system = (statistics.median(p[i][k] for p in pairs) for k in (4, 5))
        return (f"{median:.3f} s, slowest {slowest:.3f} s ({slowest / median:.2f}), "
                f"user {user:.3f} s, system {system:.3f} s, {max(p[i][1] for p in pairs):.1f} MiB")

    sink = sinks[0] if sinks[0] == sinks[1] else " vs ".join(sinks)
    print(f"| {label} | {sink} | {ratio:.3f} | {side(0)} | {side(1)} |", flush=True)


def check(o):
    """Every peer agrees with trirows on a few depths, across the 64-bit edge."""
    peers = {"gmp": [o.gmp], "python": [sys.executable, NAIVE], "iostream": [o.iostream]}
    failed = 0
    mine = {depth: subprocess.run([o.trirows, str(depth)], capture_output=True, check=True).stdout
            for depth in (0, 1, 5, 67, 68, 300)}
    for name, cmd in peers.items():
        depths = (0, 1, 5, 67) if name == "iostream" else (0, 1, 5, 67, 68, 300)
        for depth in depths:
            theirs = subprocess.run([*cmd, str(depth)], capture_output=True, check=True).stdout
            ok = mine[depth] == theirs and (depth == 0 or mine[depth].count(b"\n") == depth)
            failed += not ok
            print(f"{'ok' if ok else 'DIFFERS'}: {name} {depth}")
    return 1 if failed else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--trirows", required=True)
    ap.add_argument("--gmp", required=True)
    ap.add_argument("--iostream", required=True)
    ap.add_argument("--floor", default=None, help="the writer of saved bytes, for the pipe")
    ap.add_argument("--spanlist", default=None)
    ap.add_argument("--depth", type=int, default=2000)
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--sinks", default="null,pipe,file")
    ap.add_argument("--folder", default=None, help="where the file sink writes")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--only", default=None, help="run only the comparisons whose label has this")
    o = ap.parse_args()
    if o.check:
        return check(o)

    d = str(o.depth)
    tri = [o.trirows, d]
    saved = None
    if o.floor:
        with tempfile.NamedTemporaryFile(dir=o.folder, delete=False) as f:
            subprocess.run(tri, stdout=f, check=True)
            saved = f.name
    rows = []
    for sink in o.sinks.split(","):
        rows += [
            (f"trirows {d} / GMP", tri, [o.gmp, d], o.runs, (sink, sink)),
            (f"trirows {d} / plain Python", tri, [sys.executable, NAIVE, d], 3, (sink, sink)),
        ]
        if sink != "null":
            rows.append((f"trirows {d} into {sink} / into /dev/null", tri, tri, o.runs,
                         (sink, "null")))
        if sink == "pipe" and o.floor:
            rows.append((f"trirows {d} / the pipe's floor", tri, [o.floor, saved], o.runs,
                         (sink, sink)))
    rows += [
        ("trirows 67 / std::cout", [o.trirows, "67"], [o.iostream, "67"], 40, ("null", "null")),
        ("trirows 10 / /bin/true", [o.trirows, "10"], ["/bin/true"], 40, ("null", "null")),
    ]
    if o.spanlist:
        rows.append(("spanlist / /bin/true", [o.spanlist], ["/bin/true"], 40, ("null", "null")))
    print("| comparison | sink | ratio of wall times (median of pairs) | first | second |")
    print("|---|---|---|---|---|")
    for label, a, b, runs, sinks in rows:
        if o.only is None or o.only in label:
            compare(label, a, b, runs, sinks, o.folder)
    if saved:
        os.remove(saved)
    return 0


if __name__ == "__main__":
    sys.exit(main())
