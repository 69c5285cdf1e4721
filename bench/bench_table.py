#!/usr/bin/env python3
"""Runs every benchmark program of a folder with JSON output and prints two markdown tables: the
targets (each target, its figure in every run, the spread, and whether every run met it), then
every benchmark of the first run: program, benchmark, time per iteration, and every counter.

Usage: bench_table.py BIN_DIR [OUT_FILE]
Every program runs twice (SLATE_BENCH_RUNS sets another count), one after the other. Each
program's own console output goes to the terminal as it runs (stderr); the tables are printed at
the end and, when OUT_FILE is given, written there as well. A program that fails or reports an
error gets a row saying so; the script then ends with status 1 after printing the tables.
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


# The targets: (what, program, benchmark name prefix, figure: a counter or "time", unit (of time:
# ns, us, ms or s), comparison, limit). A benchmark name prefix ends where its arguments end.
ROADS = ["serial EM pen road", "IR touch on HID", "10 touches on HID"]
DECODERS = [("IR HID report", "BM_IrHidDecoder"), ("common layout, 1 contact", "BM_CommonDecoder/1"),
            ("common layout, 10 contacts", "BM_CommonDecoder/10"),
            ("standard module, 6 contacts", "BM_StdModuleDecoder"),
            ("EM serial frame", "BM_EmFrameProcessor/0"), ("EM HID frame", "BM_EmFrameProcessor/1")]
TARGETS = [("instructions per sample, " + road, "bench_sample_path", f"BM_RoadInstructions/road:{i}/",
            "instructions_per_sample", "", "<", 1500) for i, road in enumerate(ROADS)]
TARGETS += [("decode, " + what, "bench_readers", name, "time", "ns", "<", 50) for what, name in DECODERS]
TARGETS += [
    ("8 boards at 1000 reports/s, spread: dropped", "bench_sample_path", "BM_PacedBoards/boards:8/aligned:0/",
     "dropped_pct", "%", "<", 0.01),
    ("idle CPU, no board", "bench_idle", "BM_IdleDriver", "cpu_pct", "% of a core", "<", 0.02),
    ("idle wake-ups", "bench_idle", "BM_IdleDriver", "wakeups_per_s", "/s", "<=", 5),
]
TARGETS += [(f"start to event loop, {kind}, against a Qt tray program", "bench_startup", "BM_Startup/" + kind,
             "startup_ratio", "x", "<=", 1.5) for kind in ("warm", "cold")]
TARGETS += [
    ("serial EM 800 frames/s: runs that lost frames", "bench_em_serial", "BM_EmSerialPty800Hz",
     "runs_with_loss", "", "<=", 0),
    ("serial EM 800 frames/s: p99 write to reader, median run", "bench_em_serial", "BM_EmSerialPty800Hz",
     "latency_p99_us_median_run", "us", "<", 1000),
]
TARGETS += [(what + " read", "bench_board_data", name, "time", "ms", "<", 20)
            for what, name in (("100 frame designs", "BM_BoardData_FrameDesigns"),
                               ("factory-size multi-IR models", "BM_BoardData_MultiIrModels"))]

NS_PER = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def figure(benchmark, name, unit):
    """The benchmark's figure: a counter, or its time per iteration in the target's unit."""
    if name == "time":
        return benchmark.get("real_time", 0.0) * NS_PER.get(benchmark.get("time_unit", "ns"), 1) / NS_PER[unit]
    value = benchmark.get(name)
    return value if isinstance(value, (int, float)) else None


def target_rows(runs):
    """runs: one {program: [benchmarks]} per run. Rows of the targets table."""
    rows = []
    for what, program, prefix, name, unit, op, limit in TARGETS:
        values = []
        for run in runs:
            found = [b for b in run.get(program, [])
                     if (b.get("name", "") + "/").startswith(prefix if prefix.endswith("/") else prefix + "/")
                     and not b.get("error_occurred")]
            v = figure(found[0], name, unit) if found else None
            if v is not None:
                values.append(v)
        if not values:
            rows.append((what, f"{op} {fmt(float(limit))} {unit}".strip(), "no result", "-", "-"))
            continue
        met = all(v < limit if op == "<" else v <= limit for v in values)
        spread = fmt(float(max(values) - min(values))) if len(values) > 1 else "-"
        rows.append((what, f"{op} {fmt(float(limit))} {unit}".strip(),
                     " / ".join(fmt(float(v)) for v in values), spread, "met" if met else "missed"))
    return rows


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    bin_dir = sys.argv[1]
    programs = sorted(p for p in os.listdir(bin_dir)
                      if p.startswith("bench_") and os.access(os.path.join(bin_dir, p), os.X_OK))
    run_count = max(1, int(os.environ.get("SLATE_BENCH_RUNS", "2") or 2))
    rows = []
    context = {}
    failed = False
    runs = []
    for run_index in range(run_count):
        results = {}
        for name in programs:
            print(f"== {name} (run {run_index + 1} of {run_count})", file=sys.stderr, flush=True)
            ctx, benchmarks, failure = run_program(os.path.join(bin_dir, name))
            context = context or ctx
            results[name] = benchmarks
            if failure:
                failed = True
                if run_index == 0:
                    rows.append((name, "-", "-", failure))
            for b in benchmarks:
                if b.get("error_occurred"):
                    failed = True
                    if run_index == 0:
                        rows.append((name, b.get("name", "?"), "-", "error: " + b.get("error_message", "")))
                    continue
                if run_index != 0:
                    continue
                time = f"{fmt(b.get('real_time', 0.0))} {b.get('time_unit', 'ns')}"
                counters = [f"{k}={fmt(v)}" for k, v in b.items()
                            if k not in NOT_COUNTERS and isinstance(v, (int, float))]
                if b.get("label"):
                    counters.insert(0, b["label"])
                rows.append((name, b.get("name", "?"), time, ", ".join(counters)))
        runs.append(results)

    load = context.get("load_avg", [])
    lines = [
        f"Machine: {context.get('host_name', '?')}, {context.get('num_cpus', '?')} CPUs at "
        f"{context.get('mhz_per_cpu', '?')} MHz, load average "
        f"{' '.join(f'{x:.1f}' for x in load) if load else '?'} (at the first program), "
        f"{context.get('date', '')}",
        "",
        "| target | limit | figure (run 1 / run 2 ...) | spread | every run |",
        "|---|---|---|---|---|",
    ]
    lines += [f"| {w} | {l} | {v} | {sp} | {m} |" for w, l, v, sp, m in target_rows(runs)]
    lines += [
        "",
        "Every benchmark, first run:",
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
