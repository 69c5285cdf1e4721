#!/usr/bin/env python3
"""Runs every benchmark program of a folder with JSON output and prints markdown tables: the
targets (each target, its figure in every run, the spread, whether every run met it, and its
figure under load), then every benchmark of the first run, then every benchmark of the loaded run:
program, benchmark, time per iteration, and every counter.

Usage: bench_table.py BIN_DIR [OUT_FILE]
Every program runs twice (SLATE_BENCH_RUNS sets another count), one after the other, on the
machine as it is: the quiet runs. Then the benchmarks behind the time-based targets run once more
while every core is kept busy (stress-ng --cpu N, or one shell busy loop per core where stress-ng
is missing): the loaded run, reported beside the quiet figures (SLATE_BENCH_LOADED=0 leaves it
out). Instruction counts do not depend on the load: they are reported, not run again, and are not
targets; each must stay under INSTRUCTION_CHECK, or the script fails.

Each program's own console output goes to the terminal as it runs (stderr); the tables are printed
at the end and, when OUT_FILE is given, written there as well. A program that fails or reports an
error gets a row saying so, as does an instruction count over the check; the script then ends with
status 1 after printing the tables.
"""

import json
import os
import re
import shutil
import signal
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


def run_program(path, benchmark_filter=None):
    """Answers (context, benchmarks, failure text or None)."""
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        json_path = out.name
    try:
        args = [path, f"--benchmark_out={json_path}", "--benchmark_out_format=json"]
        if benchmark_filter:
            args.append(f"--benchmark_filter={benchmark_filter}")
        proc = subprocess.run(args, stdout=sys.stderr, stderr=sys.stderr)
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
# ns, us, ms or s), comparison, limit). A benchmark name prefix ends where its arguments end. Every
# one of them is time-based: it is measured quiet and again under load.
DECODERS = [("IR HID report", "BM_IrHidDecoder"), ("common layout, 1 contact", "BM_CommonDecoder/1"),
            ("common layout, 10 contacts", "BM_CommonDecoder/10"),
            ("standard module, 6 contacts", "BM_StdModuleDecoder"),
            ("EM serial frame", "BM_EmFrameProcessor/0"), ("EM HID frame", "BM_EmFrameProcessor/1")]
TARGETS = [("decode, " + what, "bench_readers", name, "time", "ns", "<", 50) for what, name in DECODERS]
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

# Instructions per sample, counted by callgrind: reported figures, not targets, and the same under
# any load. (what, program, benchmark name prefix.) The real program's, with its real output
# backend, is what a user's machine spends; the sample-path benchmark's null backend leaves out the
# board's port and the output. Each must stay under INSTRUCTION_CHECK.
INSTRUCTION_CHECK = 2500
ROADS = ["serial EM pen road", "IR touch on HID", "10 touches on HID"]
INSTRUCTIONS = [("instructions per sample, real program, " + road, "bench_program_cost",
                 f"BM_ProgramInstructions/road:{i}/") for i, road in enumerate(["serial EM pen", "serial IR touch"])]
INSTRUCTIONS += [("instructions per sample, null backend, " + road, "bench_sample_path", f"BM_RoadInstructions/road:{i}/")
                 for i, road in enumerate(ROADS)]

NS_PER = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def figure(benchmark, name, unit):
    """The benchmark's figure: a counter, or its time per iteration in the target's unit."""
    if name == "time":
        return benchmark.get("real_time", 0.0) * NS_PER.get(benchmark.get("time_unit", "ns"), 1) / NS_PER[unit]
    value = benchmark.get(name)
    return value if isinstance(value, (int, float)) else None


def matching(benchmarks, prefix):
    """The benchmarks (without an error) whose name starts with the prefix up to an argument."""
    prefix = prefix if prefix.endswith("/") else prefix + "/"
    return [b for b in benchmarks if (b.get("name", "") + "/").startswith(prefix) and not b.get("error_occurred")]


def met(value, op, limit):
    return value < limit if op == "<" else value <= limit


def target_rows(runs, loaded):
    """runs: one {program: [benchmarks]} per quiet run; loaded: the loaded run's, or None when it
    was left out. Rows of the targets table."""
    rows = []
    for what, program, prefix, name, unit, op, limit in TARGETS:
        values = []
        for run in runs:
            found = matching(run.get(program, []), prefix)
            v = figure(found[0], name, unit) if found else None
            if v is not None:
                values.append(v)
        limit_text = f"{op} {fmt(float(limit))} {unit}".strip()
        if loaded is None:
            under_load = ("not run", "-")
        else:
            found = matching(loaded.get(program, []), prefix)
            v = figure(found[0], name, unit) if found else None
            under_load = ("no result", "-") if v is None else (fmt(float(v)), "met" if met(v, op, limit) else "missed")
        if not values:
            rows.append((what, limit_text, "no result", "-", "-") + under_load)
            continue
        spread = fmt(float(max(values) - min(values))) if len(values) > 1 else "-"
        rows.append((what, limit_text, " / ".join(fmt(float(v)) for v in values), spread,
                     "met" if all(met(v, op, limit) for v in values) else "missed") + under_load)
    return rows


def instruction_rows(runs):
    """Rows of the instruction counts, and whether any is missing or at or over the check."""
    rows = []
    failed = False
    for what, program, prefix in INSTRUCTIONS:
        values = []
        for run in runs:
            found = matching(run.get(program, []), prefix)
            v = figure(found[0], "instructions_per_sample", "") if found else None
            if v is not None:
                values.append(v)
        check = f"< {INSTRUCTION_CHECK}"
        if not values:
            rows.append((what, check, "no result", "-", "no result"))
            failed = True
            continue
        over = any(v >= INSTRUCTION_CHECK for v in values)
        failed = failed or over
        spread = fmt(float(max(values) - min(values))) if len(values) > 1 else "-"
        rows.append((what, check, " / ".join(fmt(float(v)) for v in values), spread,
                     f"over {INSTRUCTION_CHECK}" if over else "under"))
    return rows, failed


def loaded_filters():
    """{program: benchmark filter} of the benchmarks behind the time-based targets."""
    prefixes = {}
    for _, program, prefix, *_ in TARGETS:
        prefixes.setdefault(program, []).append(re.escape(prefix.rstrip("/")) + "(/|$)")
    return {program: "^(" + "|".join(p) + ")" for program, p in prefixes.items()}


def start_load():
    """Keeps every core busy; answers the workers' process (or processes) and a description."""
    n = os.cpu_count() or 1
    if shutil.which("stress-ng"):
        proc = subprocess.Popen(["stress-ng", "--cpu", str(n), "--quiet"], stdout=subprocess.DEVNULL,
                                start_new_session=True)
        return [proc], f"{n} busy workers (stress-ng --cpu {n})"
    procs = [subprocess.Popen(["sh", "-c", "while :; do :; done"], start_new_session=True) for _ in range(n)]
    return procs, f"{n} busy workers (shell loops)"


def stop_load(procs):
    for proc in procs:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    for proc in procs:
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def benchmark_rows(name, benchmarks, rows):
    """Adds a row per benchmark of a program; answers whether one reported an error."""
    failed = False
    for b in benchmarks:
        if b.get("error_occurred"):
            failed = True
            rows.append((name, b.get("name", "?"), "-", "error: " + b.get("error_message", "")))
            continue
        time = f"{fmt(b.get('real_time', 0.0))} {b.get('time_unit', 'ns')}"
        counters = [f"{k}={fmt(v)}" for k, v in b.items() if k not in NOT_COUNTERS and isinstance(v, (int, float))]
        if b.get("label"):
            counters.insert(0, b["label"])
        rows.append((name, b.get("name", "?"), time, ", ".join(counters)))
    return failed


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    bin_dir = sys.argv[1]
    programs = sorted(p for p in os.listdir(bin_dir)
                      if p.startswith("bench_") and os.access(os.path.join(bin_dir, p), os.X_OK))
    run_count = max(1, int(os.environ.get("SLATE_BENCH_RUNS", "2") or 2))
    with_load = os.environ.get("SLATE_BENCH_LOADED", "1") != "0"
    rows, loaded_rows = [], []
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
            errors = benchmark_rows(name, benchmarks, rows if run_index == 0 else [])
            failed = failed or errors
        runs.append(results)

    loaded = None
    load_text = "left out (SLATE_BENCH_LOADED=0)"
    if with_load:
        loaded = {}
        workers, load_text = start_load()
        try:
            for name, benchmark_filter in sorted(loaded_filters().items()):
                if name not in programs:
                    continue
                print(f"== {name} (loaded: {load_text})", file=sys.stderr, flush=True)
                _, benchmarks, failure = run_program(os.path.join(bin_dir, name), benchmark_filter)
                loaded[name] = benchmarks
                if failure:
                    failed = True
                    loaded_rows.append((name, "-", "-", failure))
                failed = benchmark_rows(name, benchmarks, loaded_rows) or failed
        finally:
            stop_load(workers)

    instructions, instructions_failed = instruction_rows(runs)
    failed = failed or instructions_failed
    load = context.get("load_avg", [])
    lines = [
        f"Machine: {context.get('host_name', '?')}, {context.get('num_cpus', '?')} CPUs at "
        f"{context.get('mhz_per_cpu', '?')} MHz, load average "
        f"{' '.join(f'{x:.1f}' for x in load) if load else '?'} (at the first program), "
        f"{context.get('date', '')}",
        f"Loaded run: {load_text}",
        "",
        "| target | limit | quiet (run 1 / run 2 ...) | spread | every quiet run | loaded | loaded run |",
        "|---|---|---|---|---|---|---|",
    ]
    lines += ["| " + " | ".join(row) + " |" for row in target_rows(runs, loaded)]
    lines += [
        "",
        "Instructions per sample (callgrind; the same under any load, reported, not a target):",
        "",
        "| figure | check | run 1 / run 2 ... | spread | check |",
        "|---|---|---|---|---|",
    ]
    lines += ["| " + " | ".join(row) + " |" for row in instructions]
    lines += [
        "",
        "Every benchmark, first run:",
        "",
        "| program | benchmark | time | counters |",
        "|---|---|---|---|",
    ]
    lines += [f"| {p} | {b} | {t} | {c} |" for p, b, t, c in rows]
    if with_load:
        lines += [
            "",
            "Every benchmark of the loaded run:",
            "",
            "| program | benchmark | time | counters |",
            "|---|---|---|---|",
        ]
        lines += [f"| {p} | {b} | {t} | {c} |" for p, b, t, c in loaded_rows]
    table = "\n".join(lines)
    print(table)
    if len(sys.argv) > 2:
        with open(sys.argv[2], "w") as f:
            f.write(table + "\n")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
