#!/usr/bin/env python3
"""Runs the clipper benchmark and prints ns per stereo sample, real-time factor
and the ratios we track, all from one run.

    tools/bench-table.py [path/to/zeph_clipper_bench | results.json] [--json OUT] [--markdown]

Without a path it looks for build*/bench/zeph_clipper_bench. A .json argument
is read instead of running the benchmark (to reprint stored results).
"""

import glob
import json
import os
import subprocess
import sys

SAMPLE_RATE = 48000.0
PHASES = {"0": "steady", "1": "os fade", "2": "bypass fade"}
# BM_Processor's oversampling argument: 1 is 4x (the value results from before
# the other factors carry), 8 and 16 the factors themselves.
OS_MODES = {"0": "off", "1": "4x", "8": "8x", "16": "16x"}


def find_binary():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    hits = sorted(glob.glob(os.path.join(root, "build*", "bench", "zeph_clipper_bench")), key=os.path.getmtime)
    if not hits:
        sys.exit("zeph_clipper_bench not found; build it or pass its path")
    return hits[-1]


def run(binary):
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=0.3",
                          "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def describe(name):
    """Readable label for a benchmark name such as BM_Processor/os:1/soft:20/ch:2/phase:0."""
    base, *args = name.split("/")
    if base == "BM_ProcessorGuard":
        values = dict(a.split(":") for a in args)
        os_text = "4x" if values["os"] == "1" else "off"
        guard = {"0": "off", "1": "peak", "2": "true peak"}[values["guard"]]
        return f"(d) os {os_text:3} guard {guard:9} stereo steady"
    if base == "BM_HostedVst3":
        values = dict(a.split(":") for a in args)
        os_text = "4x" if values["os"] == "1" else "off"
        return f"(f) hosted VST3 os {os_text:3} stereo steady"
    if base == "BM_ProcessorDelta":
        values = dict(a.split(":") for a in args)
        os_text = "4x" if values["os"] == "1" else "off"
        delta = "on" if values["delta"] == "1" else "off"
        return f"(e) os {os_text:3} delta {delta:3} stereo steady"
    if base != "BM_Processor":
        return {
            "BM_JuceOversampling": "(a) JUCE oversampler up+down",
            "BM_JuceOversamplingScalarClip": "(b) (a) + scalar clip at 4x",
            "BM_JuceOversampling16xScalarClip": "(b) JUCE oversampler 16x + scalar clip",
            "BM_ScalarClipBaseRate": "(b) scalar clip, base rate",
        }.get(base, base)
    values = dict(a.split(":") for a in args)
    if values.get("ref") == "1":
        os_text = "4x" if values["os"] == "1" else "off"
        return f"(c) os {os_text:3} scalar clip + JUCE os (before)"
    os_text = OS_MODES[values["os"]]
    ch = "stereo" if values["ch"] == "2" else "mono"
    return f"(c) os {os_text:3} soft {values['soft']:>3} % {ch:6} {PHASES[values['phase']]}"


def collect(data):
    rows = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        ns_per_frame = 1e9 / b["items_per_second"]
        rows[name] = ns_per_frame
    return rows


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    markdown = "--markdown" in sys.argv
    json_out = None
    if "--json" in sys.argv:
        json_out = sys.argv[sys.argv.index("--json") + 1]
        args = [a for a in args if a != json_out]

    source = args[0] if args else find_binary()
    if source.endswith(".json"):
        with open(source) as f:
            data = json.load(f)
    else:
        data = run(source)
    if json_out:
        with open(json_out, "w") as f:
            json.dump(data, f, indent=1)

    rows = collect(data)
    ctx = data.get("context", {})
    print(f"# {ctx.get('host_name', '?')}, {ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz, "
          f"{ctx.get('library_build_type', '?')} benchmark library; 48 kHz, 512-sample blocks, medians of 3")
    if markdown:
        print("| benchmark | ns per sample frame | real-time factor |")
        print("|---|---:|---:|")
    for name, ns in rows.items():
        rtf = (1e9 / SAMPLE_RATE) / ns
        if markdown:
            print(f"| {describe(name)} | {ns:.2f} | {rtf:.0f} |")
        else:
            print(f"{describe(name):44} {ns:9.2f} ns {rtf:9.0f}x real time")

    def get(key):
        return rows.get(key)

    a = get("BM_JuceOversampling")
    b = get("BM_JuceOversamplingScalarClip")
    base = get("BM_ScalarClipBaseRate")
    on = get("BM_Processor/os:1/soft:20/ch:2/phase:0/ref:0")
    off = get("BM_Processor/os:0/soft:20/ch:2/phase:0/ref:0")
    ratios = []
    if on and a:
        ratios.append(("os 4x ours / (a)", on / a, "<= 1.5"))
    if on and b:
        ratios.append(("os 4x ours / (b)", on / b, "<= 0.5"))
    if off and base:
        ratios.append(("os off ours / (b) base rate", off / base, "<= 0.25"))
    hosted_off = get("BM_HostedVst3/os:0")
    if hosted_off and base:
        ratios.append(("(f) hosted VST3 os off / (b) base rate", hosted_off / base, "<= 0.25"))
    for os_flag in ("0", "1"):
        hosted = get(f"BM_HostedVst3/os:{os_flag}")
        in_process = get(f"BM_Processor/os:{os_flag}/soft:20/ch:2/phase:0/ref:0")
        if hosted and in_process:
            ratios.append((f"(f) hosted VST3 os {'4x' if os_flag == '1' else 'off'} / in-process", hosted / in_process, "-"))
    four = on
    juce16 = get("BM_JuceOversampling16xScalarClip")
    for factor in ("8", "16"):
        ours = get(f"BM_Processor/os:{factor}/soft:20/ch:2/phase:0/ref:0")
        if ours and four:
            ratios.append((f"os {factor}x ours / os 4x ours", ours / four, "<= 4" if factor == "16" else "-"))
        if ours and juce16:
            ratios.append((f"os {factor}x ours / (b) JUCE 16x + scalar clip", ours / juce16,
                           "<= 0.25" if factor == "16" else "-"))
    for os_flag in ("1", "0"):
        mid = get(f"BM_Processor/os:{os_flag}/soft:20/ch:2/phase:0/ref:0")
        for soft in ("0", "100"):
            other = get(f"BM_Processor/os:{os_flag}/soft:{soft}/ch:2/phase:0/ref:0")
            if mid and other:
                ratios.append((f"os {'4x' if os_flag == '1' else 'off'} soft {soft} % / soft 20 %", other / mid,
                               "<= 1.0"))
        before = get(f"BM_Processor/os:{os_flag}/soft:20/ch:2/phase:0/ref:1")
        if mid and before:
            ratios.append((f"os {'4x' if os_flag == '1' else 'off'} ours / before (scalar clip, JUCE os)", mid / before,
                           "-"))
    for os_flag in ("1", "0"):
        without = get(f"BM_ProcessorGuard/os:{os_flag}/guard:0")
        for guard, label in (("1", "peak"), ("2", "true peak")):
            with_guard = get(f"BM_ProcessorGuard/os:{os_flag}/guard:{guard}")
            if without and with_guard:
                ratios.append((f"os {'4x' if os_flag == '1' else 'off'} guard {label} / guard off", with_guard / without,
                               "<= 1.5" if os_flag == "1" and guard == "2" else "-"))
    for os_flag in ("1", "0"):
        os_label = "4x" if os_flag == "1" else "off"
        plain = get(f"BM_ProcessorGuard/os:{os_flag}/guard:0")
        delta_off = get(f"BM_ProcessorDelta/os:{os_flag}/delta:0")
        delta_on = get(f"BM_ProcessorDelta/os:{os_flag}/delta:1")
        if plain and delta_off:
            ratios.append((f"os {os_label} delta off / (d) guard off", delta_off / plain, "~ 1.0"))
        if delta_off and delta_on:
            ratios.append((f"os {os_label} delta on / delta off", delta_on / delta_off,
                           "<= 1.2" if os_flag == "1" else "-"))
    print()
    if markdown:
        print("| ratio (stereo, steady state, drive +6 dB) | measured | bar |")
        print("|---|---:|---|")
    for label, value, bar in ratios:
        if markdown:
            print(f"| {label} | {value:.3f} | {bar} |")
        else:
            print(f"{label:44} {value:9.3f}    bar {bar}")


if __name__ == "__main__":
    main()
