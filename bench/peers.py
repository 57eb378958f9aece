#!/usr/bin/env python3
"""CPU time per frame of the CPU halftone peers, on the same picture the bench renders, for the report's
ratios: the frei0r colorhalftone filter through ffmpeg's frei0r filter (one thread), and GEGL's
newsprint operation through the gegl tool. A peer that is not installed is reported as missing.

Each peer's time is the user CPU time of its run (from the child's rusage) minus that of the same run
without the filter (decode, conversion and output alone), per frame.

  peers.py --picture FIG.png --size WxH --frames N --out peers.json
"""
import argparse
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile


def cpu_seconds(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    # GEGL would spread its operation over every core; the peers are compared on one thread.
    env = dict(os.environ, GEGL_THREADS="1")
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if r.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(cmd[:3]), r.stderr.strip()[-300:]))
    # User time only: the filters compute in user space, while the system time of a short run (the
    # tool mapping its libraries and buffers) swings by more than a filter's whole cost.
    return after.ru_utime - before.ru_utime


def frei0r_available():
    if not shutil.which("ffmpeg"):
        return False, "ffmpeg is not installed"
    filters = subprocess.run(["ffmpeg", "-hide_banner", "-filters"], capture_output=True, text=True).stdout
    if " frei0r " not in filters:
        return False, "ffmpeg has no frei0r filter"
    dirs = [os.environ.get("FREI0R_PATH", "")] + ["/usr/lib/frei0r-1", "/usr/local/lib/frei0r-1",
                                                   "/usr/lib/x86_64-linux-gnu/frei0r-1"]
    for d in dirs:
        for part in d.split(":"):
            if part and os.path.exists(os.path.join(part, "colorhalftone.so")):
                return True, ""
    return False, "the frei0r colorhalftone plugin is not installed (Debian: frei0r-plugins)"


def run_frei0r(picture, frames):
    base = ["ffmpeg", "-v", "error", "-nostdin", "-threads", "1", "-filter_threads", "1", "-loop", "1", "-i", picture,
            "-frames:v", str(frames)]
    out = ["-f", "null", "-"]
    plain = cpu_seconds(base + ["-vf", "format=rgba"] + out)
    halftone = cpu_seconds(base + ["-vf", "format=rgba,frei0r=colorhalftone"] + out)
    return 1000.0 * (halftone - plain) / frames


def run_gegl(picture, frames, work):
    total_plain = total_op = 0.0
    out = os.path.join(work, "gegl-out.png")
    for _ in range(frames):
        total_plain += cpu_seconds(["gegl", picture, "-o", out, "--", "gegl:nop"])
        total_op += cpu_seconds(["gegl", picture, "-o", out, "--", "gegl:newsprint"])
    return 1000.0 * (total_op - total_plain) / frames


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--picture", required=True)
    ap.add_argument("--size", required=True)
    ap.add_argument("--frames", type=int, default=10)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    rows = []
    ok, why = frei0r_available()
    peer = "frei0r colorhalftone (ffmpeg frei0r filter, 1 thread)"
    if ok:
        try:
            rows.append({"peer": peer, "size": a.size, "frames": a.frames, "cpu_ms": run_frei0r(a.picture, a.frames)})
        except RuntimeError as e:
            rows.append({"peer": peer, "size": a.size, "missing": str(e)})
    else:
        rows.append({"peer": peer, "size": a.size, "missing": why})
    peer = "GEGL newsprint (gegl tool)"
    if shutil.which("gegl"):
        with tempfile.TemporaryDirectory() as work:
            try:
                # Fewer runs: each one starts the tool and reads and writes the picture.
                n = max(1, a.frames // 3)
                rows.append({"peer": peer, "size": a.size, "frames": n, "cpu_ms": run_gegl(a.picture, n, work)})
            except RuntimeError as e:
                rows.append({"peer": peer, "size": a.size, "missing": str(e)})
    else:
        rows.append({"peer": peer, "size": a.size, "missing": "the gegl tool is not installed (Debian: gegl)"})
    for r in rows:
        # A difference at or below zero says the filter's time is lost in the tool's own start-up.
        if "cpu_ms" in r and r["cpu_ms"] <= 0.0:
            r["missing"] = "not measurable: %.1f ms, within the variation of the tool's own start-up" % r.pop("cpu_ms")
    with open(a.out, "w") as f:
        json.dump(rows, f)
    for r in rows:
        print("   %-52s %s" % (r["peer"], "%.1f ms CPU per frame" % r["cpu_ms"] if "cpu_ms" in r else r["missing"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
