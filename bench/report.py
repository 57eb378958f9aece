#!/usr/bin/env python3
"""Turns bench/run.sh's measurements into bench/RESULTS.md and bench/frame-time.png (standard library
and gnuplot only)."""
import argparse
import datetime
import json
import os
import platform
import statistics
import subprocess

STAGES = ["stab", "fields", "hist", "pre", "state", "main", "blit", "debris"]


def machine():
    cpu = platform.processor() or "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    # The cores the run may use (a run pinned with taskset has fewer than the machine), which is
    # what llvmpipe sizes its threads by.
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 0)
    total = os.cpu_count() or cores
    return "%s, %d cores%s, %s %s" % (cpu, cores, "" if cores == total else " (of %d)" % total, platform.system(),
                                      platform.release())


def spread(values):
    """min-max range as a share of the median"""
    m = statistics.median(values)
    return 100.0 * (max(values) - min(values)) / m if m > 0 else 0.0


def stage_split(stages):
    med = {k: statistics.median(v) for k, v in stages.items() if v and k in STAGES}
    total = sum(med.values())
    if total <= 0:
        return "", 0.0
    parts = ["%s %d%%" % (k, round(100 * med[k] / total)) for k in STAGES if med.get(k, 0) / total >= 0.02]
    return ", ".join(parts), total


def sweep_section(path):
    """The frame-time sweep: worst frame over median, per size and build."""
    rows = [json.loads(line) for line in open(path) if line.strip()] if path and os.path.exists(path) else []
    if not rows:
        return []
    out = ["\n## Frame-time sweep\n"]
    out.append("One instance walks looks (`Mode`), the switches that change the main program (`Crack`, "
               "`Volume_3D`, `Studio_3D`, `Motion_Mode`, each crossed both ways) and every material, each held "
               "for %d frames, as an operator would; every frame is timed. Mesa's shader cache is off, so every "
               "program meets the compiler (and llvmpipe's code generator) for the first time. Ratio: the "
               "sweep's worst frame over its median frame, CPU time (wall time beside it). \"Before\" is "
               "the same sweep of an older build of the plugin (`--baseline`). The debris layer's programs are "
               "linked when the instance is initialised, but llvmpipe generates each program's machine code "
               "at its first draw (tens to a couple of hundred ms a program, on the frame thread), and the "
               "first material pick draws the layer's programs for the first time and creates its layers: "
               "the material steps are also shown apart.\n"
               % len(rows[0]["sweep"][0]["cpu_ms"]))
    out.append("| Size | Build | CPU ms median | worst | worst / median | worst frame at | looks and switches only: "
                "worst / median | materials only: worst / median | wall: worst / median |")
    out.append("|---|---|---|---|---|---|---|---|---|")
    for r in sorted(rows, key=lambda r: (r["width"] * r["height"], r["label"] != "before")):
        cpu = r["cpu_ms"]
        median = statistics.median(cpu)
        frames = [(x, step, i) for step in r["sweep"] for i, x in enumerate(step["cpu_ms"])]
        worst, step, index = max(frames, key=lambda f: f[0])

        def ratio(kinds):
            part = [f[0] for f in frames if f[1]["what"] in kinds]
            return "%.2f" % (max(part) / median) if part else ""

        wall = r["wall_ms"]
        out.append("| %dx%d | %s | %.1f | %.1f | %.2f | %s, frame %d of %d | %s | %s | %.2f |" % (
            r["width"], r["height"], r["label"], median, worst, worst / median, ", ".join(step["sets"]), index + 1,
            len(step["cpu_ms"]), ratio(("look", "switch")), ratio(("material",)),
            max(wall) / statistics.median(wall)))
    return out


def row_median(rows, label, w, h, key):
    """Median of one measure of the setting `label` at w x h, None when the run has no such row."""
    for r in rows:
        if r["label"] == label and r["width"] == w and r["height"] == h:
            return statistics.median(r[key])
    return None


def goals_section(rows, peers_path, sweep_path, pipe_path):
    """One line per performance goal, with what this run measured against it."""
    def med(label, w, h):
        return row_median(rows, label, w, h, "cpu_ms")

    def verdict(ok):
        return "met" if ok else "not met"

    lines = []
    base = med("Debris: None", 1920, 1080)
    adds = [(r["label"][len("Debris: "):], statistics.median(r["cpu_ms"]) / base - 1.0)
            for r in rows if r["label"].startswith("Debris: ") and r["label"] != "Debris: None"
            and (r["width"], r["height"]) == (1920, 1080) and base]
    if adds:
        worst = max(adds, key=lambda x: x[1])
        lines.append("| Debris with real pieces adds at most 30 %% to `Scope` \"Person\" without it at 1080p (CPU) | "
                     "%s: %+.0f %% "
                     "(least: %s, %+.0f %%) | %s |" % (worst[0], 100 * worst[1], min(adds, key=lambda x: x[1])[0],
                                                      100 * min(x[1] for x in adds), verdict(worst[1] <= 0.30)))
    c4, c8 = med("Debris: Leaf Paper", 3840, 2160), med("Debris: Leaf Paper", 7680, 4320)
    if c4 and c8:
        lines.append("| Debris 8K / 4K under Render Scale Auto at most 1.35 (CPU, Leaf Paper) | %.2f | %s |"
                     % (c8 / c4, verdict(c8 / c4 <= 1.35)))
    ours = med("Hex Color", 1920, 1080)
    if ours and peers_path and os.path.exists(peers_path):
        for p in json.load(open(peers_path)):
            if p.get("cpu_ms", 0) > 0 and p["size"] == "1920x1080" and p["peer"].startswith("frei0r"):
                lines.append("| Default look at 1080p at most 0.6 x the single-threaded peer's CPU time (%s) | "
                             "%.2f x | %s |" % (p["peer"].split(" (")[0], ours / p["cpu_ms"],
                                                verdict(ours / p["cpu_ms"] <= 0.6)))
    if sweep_path and os.path.exists(sweep_path):
        for r in (json.loads(line) for line in open(sweep_path) if line.strip()):
            if r["label"] == "after":
                ratio = max(r["cpu_ms"]) / statistics.median(r["cpu_ms"])
                lines.append("| Worst frame of the sweep at most 1.5 x the median (%dx%d, CPU) | %.2f | %s |"
                             % (r["width"], r["height"], ratio, verdict(ratio <= 1.5)))
    if pipe_path and os.path.exists(pipe_path):
        pb = json.load(open(pipe_path))
        if "fxhost" in pb:
            lines.append("| fxhost at 80 %% or more of the RGBA pipe bound (wall) | %.0f %% | %s |"
                         % (100 * pb["fxhost"]["ratio_wall"], verdict(pb["fxhost"]["ratio_wall"] >= 0.8)))
    if not lines:
        return []
    return (["\n## Goals at a glance\n",
             "Measured in this run on llvmpipe; the GPU estimates are in SHADER-COST.md.\n",
             "| Goal | Measured | |", "|---|---|---|"] + lines)


def alpha_section(rows, alpha_path):
    """Qor Alpha: its modes at 1080p against their targets, the matte's flicker and the network's agreement."""
    alpha_rows = [r for r in rows if r["label"].startswith("Qor Alpha: ")]
    if not alpha_rows:
        return []
    out = ["\n## Qor Alpha\n",
           "Each mode through plugMain at the size named, in a fresh process (Person with every network program "
           "built at the host's initialisation, `FX_BUILD_AT_INIT=1`; Background on the fixed-camera stage scene "
           "with its plate learned in the warm-up; Key on the moving figure). Own: the setting's median wall time "
           "minus the pass-through plugin's at the same size (the host's upload and read-back). Targets on "
           "llvmpipe: Person 20 ms, Background and Key 8 ms per frame at 1080p. Init: the host's instantiation "
           "and GL initialisation (wall ms; with `FX_BUILD_AT_INIT=1` it includes every network program).\n",
           "| Setting | Size | Wall ms (median) | CPU ms (median) | Own wall ms | Target | Met | Init ms |",
           "|---|---|---|---|---|---|---|---|"]
    for r in alpha_rows:
        wall = statistics.median(r["wall_ms"])
        cpu = statistics.median(r["cpu_ms"])
        pt = row_median(rows, "pass-through", r["width"], r["height"], "wall_ms")
        own = wall - pt if pt is not None else None
        target = 20.0 if "Person" in r["label"] else 8.0
        hd = (r["width"], r["height"]) == (1920, 1080)
        met = ("yes" if own <= target else "no") if own is not None and hd else ""
        out.append("| %s | %dx%d | %.1f | %.1f | %s | %s | %s | %s |" % (
            r["label"][len("Qor Alpha: "):], r["width"], r["height"], wall, cpu,
            "%.1f" % own if own is not None else "", "%.0f ms" % target if hd else "", met,
            "%.0f" % r["init_ms"] if "init_ms" in r else ""))
    if alpha_path and os.path.exists(alpha_path):
        lines = [json.loads(line) for line in open(alpha_path) if line.strip()]
        flicker = [x for x in lines if "mean_change_levels" in x]
        agree = [x for x in lines if "agree" in x]
        if flicker:
            out.append("\nFlicker: the test photograph held still for %d frames with noise of up to +-%d levels added "
                       "to each channel of every frame, Mode Person at the defaults; the mean absolute change of "
                       "alpha per pixel from one frame to the next, in 8-bit levels (target at most 1).\n" % (
                           flicker[0]["frames"], flicker[0]["noise_levels"]))
            out.append("| Model | Picture | Mean change | Worst frame | Mean alpha | Met |")
            out.append("|---|---|---|---|---|---|")
            for x in flicker:
                out.append("| %s | %dx%d | %.2f | %.2f | %.2f | %s |" % (
                    x["label"], x["width"], x["height"], x["mean_change_levels"], x["worst_change_levels"],
                    x["mean_alpha"], "yes" if x["mean_change_levels"] <= 1.0 else "no"))
        if agree:
            out.append("\nThe network on the test photograph against its CPU evaluation in double precision (the "
                       "network's own tests): pixels whose mask at 0.5 is the same (target at least 99.9 %).\n")
            out.append("| Network | Pixels agreeing | Share | Largest probability difference | Met |")
            out.append("|---|---|---|---|---|")
            for x in agree:
                share = x["agree"] / max(x["pixels"], 1)
                out.append("| %s | %d of %d | %.3f %% | %.2g | %s |" % (
                    x["label"], x["agree"], x["pixels"], 100.0 * share, x["max_probability_error"],
                    "yes" if share >= 0.999 else "no"))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--results", default="")
    ap.add_argument("--sweep", default="", help="fxbench --sweep lines")
    ap.add_argument("--video", default="")
    ap.add_argument("--pieces", default="", help="debris_bins lines, one per debris row")
    ap.add_argument("--peers", default="", help="peers.py's JSON")
    ap.add_argument("--pipe-bound", default="", help="pipe_bound.sh's JSON")
    ap.add_argument("--alpha", default="", help="Qor Alpha's flicker and agreement lines")
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--work", default="")
    ap.add_argument("--alpha-again", action="store_true", help="only Qor Alpha's rows are from this run")
    a = ap.parse_args()
    if not a.results:
        # The sweep alone (bench/run.sh --sweep): a report of its own, RESULTS.md stays as it is.
        out = ["# Frame-time sweep", "", "Made by `bench/run.sh --sweep` on %s; machine: %s." % (
            datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), machine())] + sweep_section(a.sweep)
        with open(os.path.join(a.out_dir, "SWEEP.md"), "w") as f:
            f.write("\n".join(out) + "\n")
        print("\n".join(out))
        return

    rows = [json.loads(line) for line in open(a.results) if line.strip()]
    if not rows:
        raise SystemExit("report.py: no results")
    renderer = rows[0].get("renderer", "")
    passthrough = {}
    for r in rows:
        if r["label"] == "pass-through":
            passthrough[(r["width"], r["height"])] = statistics.median(r["cpu_ms"])

    out = []
    out.append("# Benchmark results\n")
    now = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    if a.alpha_again:
        # The earlier run's own files keep its time; the results file was rewritten by this one.
        earlier = [p for p in (a.pipe_bound, a.video, a.peers, a.sweep) if p and os.path.exists(p)]
        results_made = datetime.datetime.fromtimestamp(os.path.getmtime(earlier[0] if earlier else a.results))
        out.append("Made by `bench/run.sh` on %s; Qor Alpha's rows measured again by `bench/run.sh --alpha-only` on %s.\n"
                   % (results_made.strftime("%Y-%m-%d %H:%M"), now))
    else:
        out.append("Made by `bench/run.sh` on %s.\n" % now)
    out.append("- Machine: %s" % machine())
    out.append("- GL: %s" % renderer)
    load = os.getloadavg()
    out.append("- Load average when the report was written: %.1f / %.1f / %.1f (1 / 5 / 15 min). Other "
               "processes on the machine slow the wall times (llvmpipe waits for cores); CPU time is the "
               "steadier figure, ratios within one run the most comparable." % load)
    out.append("- Input: the built-in demo scenes (the moving figure unless the setting names the still), "
               "parameters at their defaults except those named; `FX_DEMO_CLOCK` set.")
    out.append("- Each setting runs in a fresh process: the plugin is loaded, instantiated, warmed up, then "
               "each measured frame is timed from the process call (code 17) to `glFinish`. CPU time is the "
               "process's (it includes llvmpipe's worker threads), so on this machine it can exceed wall time.")
    out.append("- Spread: (max - min) / median of the measured frames. Ratio: the setting's median CPU time "
               "over the pass-through plugin's at the same size. Stages: GPU time per stage from the plugin's "
               "pass timer (`FX_PASS_TIMES=1`), as shares of their sum.\n")
    out.extend(goals_section(rows, a.peers, a.sweep, a.pipe_bound))
    out.append("\n## Frame times\n")
    out.append("| Setting | Size | Frames | CPU ms (median) | spread | Wall ms (median) | spread | x pass-through | "
               "Stages (GPU ms total: split) |")
    out.append("|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        size = (r["width"], r["height"])
        cpu = statistics.median(r["cpu_ms"])
        wall = statistics.median(r["wall_ms"])
        pt = passthrough.get(size)
        ratio = "%.1f" % (cpu / pt) if pt and r["label"] != "pass-through" else "1" if r["label"] == "pass-through" else ""
        split, total = stage_split(r.get("stages", {}))
        stages = "%.1f: %s" % (total, split) if split else ""
        out.append("| %s | %dx%d | %d | %.1f | %.0f%% | %.1f | %.0f%% | %s | %s |" % (
            r["label"], r["width"], r["height"], len(r["cpu_ms"]), cpu, spread(r["cpu_ms"]), wall,
            spread(r["wall_ms"]), ratio, stages))

    def med(label, w, h, key="wall_ms"):
        return row_median(rows, label, w, h, key)

    out.extend(alpha_section(rows, a.alpha))

    out.append("\n## 8K against 4K under Render Scale Auto\n")
    out.append("Auto renders outputs above 3840x2160 at that pixel count, so 8K should cost little more than 4K.\n")
    out.append("| Look | 4K wall ms | 8K wall ms | 8K / 4K | 8K / 4K (CPU) |")
    out.append("|---|---|---|---|---|")
    for look in ["pass-through", "Hex Color", "Line Screen", "Crackle", "Debris: Leaf Paper"]:
        k4, k8 = med(look, 3840, 2160), med(look, 7680, 4320)
        c4, c8 = med(look, 3840, 2160, "cpu_ms"), med(look, 7680, 4320, "cpu_ms")
        if k4 and k8:
            out.append("| %s | %.0f | %.0f | %.2f | %.2f |" % (look, k4, k8, k8 / k4, c8 / c4))

    pieces = {}
    if a.pieces and os.path.exists(a.pieces):
        for line in open(a.pieces):
            if line.strip():
                p = json.loads(line)
                pieces[(p["label"], p["width"], p["height"])] = p
    debris_rows = [r for r in rows if r["label"].startswith("Debris: ")]
    if debris_rows:
        first = next(iter(pieces.values()), None)
        out.append("\n## Debris with real pieces\n")
        out.append("`Scope` \"Person\", each material at the default `Debris` amount, after a warm-up of %d frames "
                   "(%.1f s of host time at 30 frames per second; a piece lives at most 4.2 s, Leaf Paper's 3 s "
                   "times 1.4, so a warm-up at least that long leaves the layer full). "
                   "Pieces per pixel: the piece quads the draw shades per pixel of the layer (its render size), "
                   "counted by `bench/debris_bins`, which draws the layer's own quads on the same frames "
                   "in-process with a fragment stage that only counts, mean over %s measured frames; \"within "
                   "reach\": those of them inside the piece's reach, which shade in full; shadow: the floor-shadow "
                   "quads' fragments per pixel. \"Adds\": CPU time over the same setting without debris "
                   "(the row None: `Scope` \"Person\" after the same warm-up, so on the same frames of the clip) at "
                   "the same size.\n"
                   % (first["warmup"] if first else 128, (first["warmup"] if first else 128) / 30.0,
                      first["frames"] if first else "its"))
        out.append("| Material | Size | CPU ms (median) | adds | debris stage GPU ms | pieces per pixel | "
                   "within reach | shadow per pixel | most on a pixel | pixels with pieces |")
        out.append("|---|---|---|---|---|---|---|---|---|---|")
        for r in debris_rows:
            cpu = statistics.median(r["cpu_ms"])
            base = med("Debris: None", r["width"], r["height"], "cpu_ms")
            adds = "%+.0f%%" % (100.0 * (cpu - base) / base) if base and r["label"] != "Debris: None" else ""
            debris_ms = r.get("stages", {}).get("debris")
            p = pieces.get((r["label"], r["width"], r["height"]))
            out.append("| %s | %dx%d | %.1f | %s | %s | %s | %s | %s | %s | %s |" % (
                r["label"][len("Debris: "):], r["width"], r["height"], cpu, adds,
                "%.1f" % statistics.median(debris_ms) if debris_ms else "",
                "%.2f" % p["pieces_per_pixel"] if p else "", "%.2f" % p["in_reach_per_pixel"] if p else "",
                "%.2f" % p["shadow_per_pixel"] if p else "", "%d" % p["pixel_max"] if p else "",
                "%.0f%%" % (100.0 * p["pixels_used"]) if p else ""))

    out.extend(sweep_section(a.sweep))

    if a.peers and os.path.exists(a.peers):
        peers = json.load(open(a.peers))
        out.append("\n## CPU halftone peers\n")
        out.append("The same frame of the demo figure through each peer that is installed, one thread; "
                   "its CPU time per frame is the user time of the run with the filter minus that of the "
                   "same run without it. "
                   "Ratio: the default look's (Hex Color) median CPU time per frame at the same size in this run "
                   "over the peer's.\n")
        out.append("| Peer | Size | CPU ms per frame | Hex Color CPU ms | Hex Color / peer |")
        out.append("|---|---|---|---|---|")
        for p in peers:
            w, h = (int(v) for v in p["size"].split("x"))
            ours = med("Hex Color", w, h, "cpu_ms")
            if "cpu_ms" in p and p["cpu_ms"] > 0:
                out.append("| %s | %s | %.1f | %s | %s |" % (p["peer"], p["size"], p["cpu_ms"],
                                                            "%.1f" % ours if ours else "",
                                                            "%.2f" % (ours / p["cpu_ms"]) if ours else ""))
            else:
                out.append("| %s | %s | not run: %s | | |" % (p["peer"], p["size"], p.get("missing", "no time")))

    if a.video and os.path.exists(a.video):
        v = json.load(open(a.video))
        ff, fx = statistics.median(v["ffmpeg_s"]), statistics.median(v["fxhost_s"])
        out.append("\n## Host tool against a plain transcode\n")
        out.append("Clip: %s, encoded by both with the same H.264 settings (libx264 veryfast, CRF 18, yuv420p). "
                   "fxhost decodes through ffmpeg, renders every frame through the pass-through plugin and "
                   "encodes through ffmpeg; the plain transcode is ffmpeg alone. Three runs each, medians.\n" % v["clip"])
        out.append("| Path | Seconds (median) | runs | Throughput vs plain ffmpeg |")
        out.append("|---|---|---|---|")
        out.append("| ffmpeg transcode | %.2f | %s | 100%% |" % (ff, ", ".join("%.2f" % x for x in v["ffmpeg_s"])))
        out.append("| fxhost + pass-through | %.2f | %s | %.0f%% |" % (fx, ", ".join("%.2f" % x for x in v["fxhost_s"]),
                                                                       100.0 * ff / fx))

    if a.pipe_bound and os.path.exists(a.pipe_bound):
        pb = json.load(open(a.pipe_bound))
        out.append("\n## Host tool against the RGBA pipe bound\n")
        out.append("Clip: %s. The bound is ffmpeg decoding to raw RGBA into a pipe and a second ffmpeg encoding it "
                   "with fxhost's H.264 settings: the decode, conversions and encode any RGBA host must do. "
                   "Ratio: the bound's time over fxhost's (1.0 = as fast as the bound); CPU time of every process. "
                   "%d runs each, interleaved, medians (`bench/pipe_bound.sh`).\n" % (pb["clip"], pb["runs"]))
        out.append("| Path | wall s | CPU s | bound / path (wall) | bound / path (CPU) |")
        out.append("|---|---|---|---|---|")
        out.append("| RGBA pipe bound | %.2f | %.2f | 1.00 | 1.00 |" % (pb["bound"]["wall_s"], pb["bound"]["cpu_s"]))
        for label, h in pb.items():
            if isinstance(h, dict) and label != "bound":
                out.append("| %s + pass-through | %.2f | %.2f | %.2f | %.2f |" % (
                    label, h["wall_s"], h["cpu_s"], h["ratio_wall"], h["ratio_cpu"]))

    # Plot: median wall time against output pixels, one line per look and the pass-through.
    series = ["pass-through", "Hex Color", "Line Screen", "Crackle"]
    data = os.path.join(a.work, "frame-time.dat")
    with open(data, "w") as f:
        for s in series:
            f.write('"%s"\n' % s)
            for r in rows:
                if r["label"] == s:
                    f.write("%d %.3f %.3f\n" % (r["width"] * r["height"], statistics.median(r["wall_ms"]),
                                                statistics.median(r["cpu_ms"])))
            f.write("\n\n")
    png = os.path.join(a.out_dir, "frame-time.png")
    script = """
set terminal pngcairo size 900,560 font ",10" noenhanced
set output '%s'
set title 'Frame time through plugMain against output pixels (%s)'
set logscale xy
set xlabel 'output pixels'
set ylabel 'ms per frame, median (solid: wall time, dashed: CPU time)'
set key top left
set grid
plot for [i=0:%d] '%s' index i using 1:2 with linespoints lc i+1 title columnheader(1), \
     for [i=0:%d] '%s' index i using 1:3 with lines lc i+1 dt 2 notitle
""" % (png, renderer.split("(")[0].strip() or "GL", len(series) - 1, data, len(series) - 1, data)
    try:
        subprocess.run(["gnuplot"], input=script.encode(), check=True)
        out.append("\n![Frame time against output pixels](frame-time.png)\n")
    except (OSError, subprocess.CalledProcessError) as e:
        out.append("\n(no plot: gnuplot failed: %s)\n" % e)

    with open(os.path.join(a.out_dir, "RESULTS.md"), "w") as f:
        f.write("\n".join(out) + "\n")
    print("\n".join(out))


if __name__ == "__main__":
    main()
