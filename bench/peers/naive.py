"""Peer: the exact triangle in plain Python, built whole, then printed a row at a time."""
import sys

depth = int(sys.argv[1])
rows = []
for k in range(depth):
    row = [1]
    for j in range(1, k):
        row.append(rows[-1][j - 1] + rows[-1][j])
    if k > 0:
        row.append(1)
    rows.append(row)
for row in rows:
    print("[" + " ".join(map(str, row)) + "]")
