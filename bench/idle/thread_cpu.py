#!/usr/bin/env python3
"""CPU share of one process per thread, and of its child processes together, over a span of
time, from /proc. Prints a table and writes the figures as JSON.

Usage: thread_cpu.py PID SECONDS JSON_FILE
"""
import json
import os
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def stat_fields(path):
    """The fields after the command name (which may hold spaces), and the name."""
    with open(path) as f:
        text = f.read()
    name = text[text.index("(") + 1:text.rindex(")")]
    return name, text[text.rindex(")") + 2:].split()


def cpu_ticks(fields):
    # utime and stime are fields 14 and 15 of stat; here counted from the state field (3).
    return int(fields[11]) + int(fields[12])


def threads_of(pid):
    ticks = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            name, fields = stat_fields(f"/proc/{pid}/task/{tid}/stat")
            ticks[int(tid)] = (name, cpu_ticks(fields))
        except (FileNotFoundError, ProcessLookupError):
            pass
    return ticks


def descendants_ticks(pid):
    """CPU ticks of every process below pid, threads included."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                _, fields = stat_fields(f"/proc/{entry}/stat")
                parents[int(entry)] = (int(fields[1]), cpu_ticks(fields))
            except (FileNotFoundError, ProcessLookupError):
                pass
    below, total, changed = {pid}, 0, True
    while changed:
        changed = False
        for child, (parent, _) in parents.items():
            if parent in below and child not in below:
                below.add(child)
                changed = True
    for child in below - {pid}:
        total += parents[child][1]
    return total, len(below) - 1


def main():
    pid, seconds, out = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    before, helpers_before = threads_of(pid), descendants_ticks(pid)[0]
    start = time.monotonic()
    time.sleep(seconds)
    after, (helpers_after, helper_count) = threads_of(pid), descendants_ticks(pid)
    elapsed = time.monotonic() - start

    rows = []
    for tid, (name, ticks) in after.items():
        used = ticks - before.get(tid, (name, 0))[1]
        rows.append({"name": name, "tid": tid, "share": used / TICKS / elapsed})
    rows.sort(key=lambda row: -row["share"])
    process = sum(row["share"] for row in rows)
    helpers = (helpers_after - helpers_before) / TICKS / elapsed

    print(f"\nIdle: the Standalone on JACK (dummy, 512 samples), editor open, no model, {elapsed:.0f} s\n")
    print("| thread | CPU share of a core |\n|---|---|")
    for row in rows:
        if row["share"] > 0:
            print(f"| {row['name']} ({row['tid']}) | {100 * row['share']:.1f} % |")
    print(f"| {sum(1 for row in rows if row['share'] == 0)} other threads | 0 % |")
    print(f"| **the process** | **{100 * process:.1f} %** |")
    print(f"| its {helper_count} web-view helper processes | {100 * helpers:.1f} % |")
    print("\nGoal: <= 2 % of a core for the whole process.")

    with open(out, "w") as f:
        json.dump({"seconds": round(elapsed, 1), "process": process, "helpers": helpers, "threads": rows}, f)


if __name__ == "__main__":
    main()
