#!/usr/bin/env python3
"""Checks a user file's invariants and prints its counts.

usage: check-usr.py FILE [NAME=VIEWS ...]
Each NAME=VIEWS must be the user's count exactly; NAME<=VIEWS at most;
NAME=none has no record.
Exit 1 with a line for each fault: a size that is not whole records, a
zero-filled record, a name twice.
"""
import sys

path, expectations = sys.argv[1], sys.argv[2:]
data = open(path, "rb").read()
faults = []
if len(data) % 18:
    faults.append(f"size {len(data)} is not a multiple of 18")
counts = {}
for at in range(0, len(data) - len(data) % 18, 18):
    record = data[at:at + 18]
    if record == bytes(18):
        faults.append(f"zero-filled record at {at}")
        continue
    name = record[1:1 + min(record[0], 15)].decode("cp437")
    if name in counts:
        faults.append(f"{name} twice")
    counts[name] = record[16] | record[17] << 8
for expectation in expectations:
    if "<=" in expectation:
        name, most = expectation.split("<=")
        if counts.get(name, 0) > int(most):
            faults.append(f"{name} at {counts.get(name, 0)}, more than {most} runs")
    else:
        name, views = expectation.split("=")
        if views == "none":
            if name in counts:
                faults.append(f"{name} at {counts[name]}, expected no record")
        elif counts.get(name) != int(views):
            faults.append(f"{name} at {counts.get(name)}, expected {views}")
print(f"{len(data)} bytes, {len(counts)} users, {sum(counts.values())} views")
for fault in faults[:10]:
    print("  fault:", fault)
sys.exit(1 if faults else 0)
