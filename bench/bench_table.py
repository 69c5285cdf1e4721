#!/usr/bin/env python3
"""Runs every benchmark program of a folder with JSON output and prints one markdown table:
program, benchmark, time per iteration, and every counter it reported.

Usage: bench_table.py BIN_DIR [OUT_FILE]
Each program's own console output goes to the terminal as it runs (stderr); the table is printed
at the end and, when OUT_FILE is given, written there as well. A program that fails or reports an
error gets a row saying so; the script then ends with status 1 after printing the table.
"""

import json
import os
import subprocess
import sys
import tempfile


def fmt(value):
    if isinstance(value, float):
        if value.is_integer() and abs(value) < 1e15:
            return str(int(value))
        if value == 0:
            return "0"
        if abs(value) >= 100:
            return f"{value:.0f}"
        if abs(value) >= 1:
            return f"{value:.2f}"
        return f"{value:.3g}"
    return str(value)


# Keys of a benchmark entry that are not counters.
NOT_COUNTERS = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
    "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit",
    "error_occurred", "error_message", "label", "aggregate_name", "aggregate_unit",
}


def run_program(path):
    """Answers (context, benchmarks, failure text or None)."""
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        json_path = out.name
    try:
        proc = subprocess.run([path, f"--benchmark_out={json_path}", "--benchmark_out_format=json"],
                              stdout=sys.stderr, stderr=sys.stderr)
        try:
            with open(json_path) as f:
                data = json.load(f)
        except (OSError, ValueError):
            return {}, [], f"no results (exit status {proc.returncode})"
        failure = None if proc.returncode == 0 else f"exit status {proc.returncode}"
        return data.get("context", {}), data.get("benchmarks", []), failure
    finally:
        os.unlink(json_path)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    bin_dir = sys.argv[1]
    programs = sorted(p for p in os.listdir(bin_dir)
                      if p.startswith("bench_") and os.access(os.path.join(bin_dir, p), os.X_OK))
    rows = []
    context = {}
    failed = False
    for name in programs:
        print(f"== {name}", file=sys.stderr, flush=True)
        ctx, benchmarks, failure = run_program(os.path.join(bin_dir, name))
        context = context or ctx
        if failure:
            failed = True
            rows.append((name, "-", "-", failure))
        for b in benchmarks:
            if b.get("error_occurred"):
                failed = True
                rows.append((name, b.get("name", "?"), "-", "error: " + b.get("error_message", "")))
                continue
            time = f"{fmt(b.get('real_time', 0.0))} {b.get('time_unit', 'ns')}"
            counters = [f"{k}={fmt(v)}" for k, v in b.items()
                        if k not in NOT_COUNTERS and isinstance(v, (int, float))]
            if b.get("label"):
                counters.insert(0, b["label"])
            rows.append((name, b.get("name", "?"), time, ", ".join(counters)))

    load = context.get("load_avg", [])
    lines = [
        f"Machine: {context.get('host_name', '?')}, {context.get('num_cpus', '?')} CPUs at "
        f"{context.get('mhz_per_cpu', '?')} MHz, load average "
        f"{' '.join(f'{x:.1f}' for x in load) if load else '?'} (at the first program), "
        f"{context.get('date', '')}",
        "",
        "| program | benchmark | time | counters |",
        "|---|---|---|---|",
    ]
    lines += [f"| {p} | {b} | {t} | {c} |" for p, b, t, c in rows]
    table = "\n".join(lines)
    print(table)
    if len(sys.argv) > 2:
        with open(sys.argv[2], "w") as f:
            f.write(table + "\n")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
