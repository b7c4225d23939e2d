#!/usr/bin/env python3
"""Prints one short table from the JSON files that bench/run.sh has the programs write:
each benchmark's headline figure and, where it has one, the ratio of our time to its
peer's (libsnappy, the LevelDB library, cp -a). A ratio below 1 means we are faster.

    bench/summary.py RESULT.json...
"""
import json
import sys

# Benchmarks timed beside a peer in another benchmark of the same program.
PAIRS = {
    "BM_Build200MB": ("BM_CpA200MB", "cp -a"),
    "BM_SyncCodeSessions": ("BM_CpA_SameTrees", "cp -a"),
    "BM_CtlList": ("BM_CtlVersion", "tandrelctl --version"),
    "BM_CtlListNothingKept": ("BM_CtlVersion", "tandrelctl --version"),
    "BM_FirstListing": ("BM_UnchangedRescan", "unchanged rescan"),
    "BM_FirstListingNothingKept": ("BM_UnchangedRescan", "unchanged rescan"),
}
PEERS = set(peer for peer, _ in PAIRS.values())
# Benchmarks that time their peer themselves and report ours/peer as the "ratio" counter.
INNER_PEERS = {"BM_Snappy": "libsnappy", "BM_SnappyTableBlocks": "libsnappy", "BM_AccountEmail": "LevelDB library"}
UNITS = {"s": 1.0, "ms": 1e-3, "us": 1e-6, "ns": 1e-9}


def runs(document):
    """Name -> the figures of one benchmark: the median of its repetitions when there are
    some (one slow repetition, on a machine doing other work too, moves a mean far more)."""
    by_name = {}
    for entry in document.get("benchmarks", []):
        if entry.get("error_occurred"):
            continue
        name = entry.get("run_name", entry["name"])
        if entry.get("run_type") == "aggregate":
            if entry.get("aggregate_name") == "median":
                by_name[name] = entry
        elif name not in by_name or by_name[name].get("run_type") != "aggregate":
            by_name.setdefault(name, dict(entry, _times=[]))["_times"].append(entry["real_time"])
    for entry in by_name.values():
        times = entry.pop("_times", None)
        if times:
            times.sort()
            middle = len(times) // 2
            entry["real_time"] = times[middle] if len(times) % 2 else (times[middle - 1] + times[middle]) / 2
    return by_name


def figure(entry):
    if "peak_per_file" in entry:
        return "peak %.1f MB for %.0f MB" % (entry["peak_MB"], entry["file_MB"])
    seconds = entry["real_time"] * UNITS.get(entry.get("time_unit", "ns"), 1e-9)
    unit = next((u for u in ("s", "ms", "us") if seconds >= UNITS[u]), "ns")
    text = "%.3g %s" % (seconds / UNITS[unit], unit)
    if "bytes_per_second" in entry:
        text += ", %.0f MB/s" % (entry["bytes_per_second"] / 1e6)
    return text


def shown(name):
    """The name without the run settings Google Benchmark appends."""
    settings = ("iterations:", "repeats:", "min_time:", "real_time", "manual_time", "process_time")
    return "/".join(part for part in name.split("/") if not part.startswith(settings))


def rows(program, by_name):
    by_base = {}
    for name, entry in by_name.items():
        by_base.setdefault(name.split("/")[0], entry)
    for name, entry in by_name.items():
        base = name.split("/")[0]
        if base in PEERS:
            continue
        if base == "BM_Snappy" and "bytes:4194304" not in name.split("/"):
            continue  # the largest block of each kind stands for the rest
        peer, ratio = "", ""
        if base in INNER_PEERS and "ratio" in entry:
            peer, ratio = INNER_PEERS[base], "%.2f" % entry["ratio"]
        elif base in PAIRS:
            peer_base, label = PAIRS[base]
            other = by_base.get(peer_base)
            if other and other["real_time"] > 0 and other.get("time_unit") == entry.get("time_unit"):
                peer, ratio = label, "%.2f" % (entry["real_time"] / other["real_time"])
        yield program, shown(name), figure(entry), peer, ratio


def main(files):
    table = [("program", "benchmark", "figure", "peer", "ours/peer")]
    for file in files:
        program = file.rsplit("/", 1)[-1].removesuffix(".json")
        try:
            with open(file) as f:
                document = json.load(f)
        except (OSError, ValueError) as error:
            table.append((program, "(no results: %s)" % error, "", "", ""))
            continue
        found = list(rows(program, runs(document)))
        table.extend(found or [(program, "(no results)", "", "", "")])
    widths = [max(len(row[i]) for row in table) for i in range(5)]
    for row in table:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())


if __name__ == "__main__":
    main(sys.argv[1:])
