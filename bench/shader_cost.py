#!/usr/bin/env python3
"""Shader cost on AMD compilers, from the programs the plugin really builds.

Input (made by bench/shader-cost.sh):
  - Mesa's capture of every linked GL program (MESA_SHADER_CAPTURE_PATH: NAME.shader_test files),
  - an API trace dump of the last frame of each setting (which program draws into which viewport).
Each fragment program is rewritten mechanically for Vulkan (GLSL 450: loose uniforms into one
uniform block, explicit locations and bindings), compiled to SPIR-V by glslangValidator and built
into a pipeline by Mesa's RADV on its null device for each chosen GPU family; the compiler's own
statistics (VK_KHR_pipeline_executable_properties) are read by bench/vkstats. The estimate
multiplies the per-wave cost by the fragments each draw covers.
"""
import argparse
import datetime
import glob
import hashlib
import json
import os
import re
import subprocess
import sys

SRC_SHADERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "shaders")

# The card each compiler family stands for: compute units, SIMDs per CU, clock (GHz), texels per clock per CU.
CARDS = {
    "navi21": {"card": "RDNA2 mid-range (RX 6700 XT class: 40 CUs, 2.4 GHz)", "cus": 40, "simds": 2,
               "ghz": 2.4, "tex": 4},
    "polaris10": {"card": "GCN4 (RX 480 class: 36 CUs, 1.27 GHz)", "cus": 36, "simds": 4, "ghz": 1.266,
                  "tex": 4},
}


def read_sections(path):
    """[vertex shader] / [fragment shader] texts of a shader_test file."""
    sections, current = {}, None
    for line in open(path, errors="replace"):
        m = re.match(r"^\[(.+)\]\s*$", line)
        if m:
            current = m.group(1)
            sections[current] = ""
            continue
        if current:
            sections[current] += line
    return sections


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def to_vulkan(frag):
    """GLSL 410 fragment text -> GLSL 450 for Vulkan, plus the binding kinds and output count."""
    text = strip_comments(frag)
    text = re.sub(r"^\s*#version[^\n]*\n", "", text, count=1)
    lines = text.split("\n")
    block, bindings, out_lines = [], [], []
    in_loc = out_loc = 0
    block_at = None
    depth = 0
    for line in lines:
        stripped = line.strip()
        top = depth == 0
        depth += line.count("{") - line.count("}")
        if top and re.match(r"^(layout\s*\([^)]*\)\s*)?uniform\s+", stripped) and stripped.endswith(";"):
            decl = re.sub(r"^(layout\s*\([^)]*\)\s*)?uniform\s+", "", stripped)
            if re.match(r"^(sampler|isampler|usampler)\w*\s", decl):
                out_lines.append("layout(set = 0, binding = %d) uniform %s" % (len(bindings) + 1, decl))
                bindings.append("s")
            else:
                decl = re.sub(r"\s*=[^;]*;", ";", decl)  # initialisers are not allowed in a block
                block.append("    " + decl)
                if block_at is None:
                    block_at = len(out_lines)
                    out_lines.append("")
            continue
        m = re.match(r"^(layout\s*\([^)]*\)\s*)?((?:flat|smooth|noperspective)\s+)?(in|out)\s+(\w+)\s+(\w+)\s*;$", stripped)
        if top and m:
            interp, kind, typ, name = m.group(2) or "", m.group(3), m.group(4), m.group(5)
            loc = in_loc if kind == "in" else out_loc
            if kind == "in":
                in_loc += 1
            else:
                out_loc += 1
            out_lines.append("layout(location = %d) %s%s %s %s;" % (loc, interp, kind, typ, name))
            continue
        out_lines.append(line)
    if block_at is not None:
        out_lines[block_at] = "layout(std140, set = 0, binding = 0) uniform FxUniforms {\n%s\n};" % "\n".join(block)
    kinds = ["u" if block_at is not None else "s"] + bindings
    if block_at is None:
        # Keep binding numbers as written (samplers from 1): binding 0 becomes an unused block.
        out_lines.insert(0, "layout(std140, set = 0, binding = 0) uniform FxUnused { float fxUnused; };")
        kinds[0] = "u"
    varyings = re.findall(r"layout\(location = (\d+)\) (?:\w+ )?in (\w+) (\w+);", "\n".join(out_lines))
    return "#version 450\n" + "\n".join(out_lines), kinds, max(out_loc, 1), varyings


def vertex_for(varyings):
    """A vertex stage that feeds every fragment input from the vertex attribute (never a constant,
    so no input is folded into the fragment program)."""
    src = ["#version 450", "layout(location = 0) in vec4 a;"]
    body = ["    gl_Position = vec4(a.xy, 0.0, 1.0);"]
    swz = {"float": "a.z", "vec2": "a.zw", "vec3": "a.yzw", "vec4": "a"}
    for loc, typ, name in varyings:
        src.append("layout(location = %s) out %s v%s;" % (loc, typ, loc))
        body.append("    v%s = %s;" % (loc, swz.get(typ, "a")))
    return "\n".join(src + ["void main()", "{"] + body + ["}"]) + "\n"


def pass_name(frag):
    """Names a program by the source files whose text it contains."""
    if "fxMainQor" in frag:
        return "main (composed effect)"
    if "fxPre(" in frag and "void main" in frag and "fxPre(i_uv" in frag:
        return "pre (composed)"
    if "fxState(i_uv" in frag:
        return "state (composed)"
    for path in sorted(glob.glob(os.path.join(SRC_SHADERS, "*.frag.glsl"))):
        body = strip_comments(open(path).read())
        body = re.sub(r"^\s*#version[^\n]*\n", "", body).strip()
        key = re.sub(r"\s+", " ", body)[:400]
        if key and key in re.sub(r"\s+", " ", strip_comments(frag)):
            return os.path.basename(path).replace(".frag.glsl", "")
    return "other"


def parse_draws(dump_path):
    """(program, viewport w*h, draw call) of each draw in the last frame of an apitrace dump; frames end
    at glFinish (the bench driver calls it after every frame)."""
    frames, current = [], []
    program, viewport = 0, (0, 0)
    for line in open(dump_path, errors="replace"):
        m = re.search(r"glUseProgram\(program = (\d+)\)", line)
        if m:
            program = int(m.group(1))
            continue
        m = re.search(r"glViewport\(x = -?\d+, y = -?\d+, width = (\d+), height = (\d+)\)", line)
        if m:
            viewport = (int(m.group(1)), int(m.group(2)))
            continue
        if re.search(r"\bglDraw(Arrays|Elements)\w*\(", line):
            current.append((program, viewport[0] * viewport[1], viewport))
            continue
        if "glFinish()" in line:
            if current:
                frames.append(current)
            current = []
    if current:
        frames.append(current)
    return frames[-1] if frames else []


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True, help="folder with capture-SETTING/ and SETTING.dump")
    ap.add_argument("--vkstats", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--settings", required=True, help="JSON list of [key, label]")
    a = ap.parse_args()
    settings = json.loads(open(a.settings).read())

    programs = {}  # hash -> {name, frag, kinds, outputs, stats: {family: {...}}}
    per_setting = []
    for key, label in settings:
        ids = {}
        for path in glob.glob(os.path.join(a.work, "capture-" + key, "*.shader_test")):
            sec = read_sections(path)
            frag = sec.get("fragment shader")
            if not frag:
                continue
            h = hashlib.sha1(frag.encode()).hexdigest()[:10]
            gl_id = int(re.match(r"(\d+)", os.path.basename(path)).group(1))
            ids[gl_id] = h
            if h not in programs:
                programs[h] = {"name": pass_name(frag), "frag": frag}
        draws = parse_draws(os.path.join(a.work, key + ".dump"))
        per_setting.append((key, label, [(ids.get(p), n, vp) for p, n, vp in draws]))

    os.makedirs(os.path.join(a.work, "spv"), exist_ok=True)
    failures = []
    for h, p in sorted(programs.items()):
        vk, kinds, outputs, varyings = to_vulkan(p["frag"])
        base = os.path.join(a.work, "spv", h)
        open(base + ".frag", "w").write(vk)
        open(base + ".vert", "w").write(vertex_for(varyings))
        p["stats"] = {}
        ok = True
        for stage in ("frag", "vert"):
            r = subprocess.run(["glslangValidator", "-V", "--target-env", "vulkan1.1", base + "." + stage, "-o",
                                base + "." + stage + ".spv"], capture_output=True, text=True)
            if r.returncode != 0:
                failures.append("%s (%s): glslangValidator: %s" % (p["name"], h, r.stdout.strip()[-400:]))
                ok = False
        if not ok:
            continue
        dis = subprocess.run(["spirv-dis", base + ".frag.spv"], capture_output=True, text=True).stdout
        p["spirv_samples"] = len(re.findall(r"OpImage(Sample|Fetch)\w*", dis))
        for family in CARDS:
            env = dict(os.environ, RADV_FORCE_FAMILY=family, VK_ICD_FILENAMES="/usr/share/vulkan/icd.d/radeon_icd.x86_64.json")
            r = subprocess.run([a.vkstats, base + ".vert.spv", base + ".frag.spv", str(outputs)] + kinds,
                               capture_output=True, text=True, env=env)
            if r.returncode != 0:
                failures.append("%s (%s) on %s: %s" % (p["name"], h, family, r.stderr.strip()[-300:]))
                continue
            p["stats"][family] = json.loads(r.stdout)["stats"]

    def wave_cost(stats, family, frags):
        c = CARDS[family]
        waves = -(-frags // 64)
        alu_ms = waves * stats["Inverse Throughput"] / (c["cus"] * c["simds"]) / (c["ghz"] * 1e6)
        return alu_ms

    out = ["# Shader cost on AMD compilers\n",
           "Made by `bench/shader-cost.sh` on %s (`bench/run.sh` runs it too)." % datetime.date.today().isoformat(), "",
           "## Method\n",
           "- Every program the plugin links is captured as the GL driver compiled it (Mesa's "
           "`MESA_SHADER_CAPTURE_PATH`) while the bench driver renders each setting below; an API trace "
           "(apitrace) of the same run gives, for the last frame, which program draws into which viewport.",
           "- Each fragment program is rewritten mechanically for Vulkan: `#version 450`, loose uniforms into "
           "one std140 uniform block (binding 0), samplers at bindings 1.., explicit input and output "
           "locations. A vertex stage feeds every fragment input from the vertex attribute, so no input is "
           "folded to a constant. glslangValidator compiles it to SPIR-V.",
           "- Mesa's RADV (Debian's `mesa-vulkan-drivers`) builds a graphics pipeline on its null device "
           "(`RADV_FORCE_FAMILY`, no GPU needed) and reports the ACO compiler's statistics through "
           "`VK_KHR_pipeline_executable_properties` (bench/vkstats.cpp).",
           "- Estimate per draw: waves = fragments / 64; time = waves x `Inverse Throughput` (ACO's estimated "
           "cycles per wave on a busy SIMD) / (CUs x SIMDs per CU) / clock. It assumes the shader is ALU- or "
           "issue-bound, full occupancy, every wave full, and no cost for the rasteriser, blending, memory "
           "bandwidth or cache misses; texture latency is in ACO's estimate only as far as its model hides "
           "it. Uniform values are unknown to the compiler, so every branch is counted as compiled, not as "
           "taken. Treat the figures as a lower bound of the shading cost.",
           "- Cards assumed:"]
    for fam, c in CARDS.items():
        out.append("  - `%s`: %s, %d SIMDs per CU, wave64 for fragment shaders." % (fam, c["card"], c["simds"]))
    out.append("- Fragments per draw: the viewport of the draw in the traced frame, scaled to each output size "
               "by the ratio of pixel counts to the traced size (the field passes keep their own fixed width, "
               "so their share is overstated at 4K and 8K; see the per-pass table).\n")
    out.append("## Programs\n")
    out.append("| Program | id | RDNA2 instr | VGPRs | SGPRs | waves/SIMD | latency | inv. throughput | "
               "GCN instr | VGPRs | inv. throughput | SPIR-V texture ops |")
    out.append("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for h, p in sorted(programs.items(), key=lambda kv: kv[1]["name"]):
        n, g = p["stats"].get("navi21"), p["stats"].get("polaris10")
        if not n or not g:
            out.append("| %s | %s | (failed) |||||||||| " % (p["name"], h))
            continue
        out.append("| %s | %s | %d | %d | %d | %d | %d | %d | %d | %d | %d | %d |" % (
            p["name"], h, n["Instructions"], n["VGPRs"], n["SGPRs"], n["Subgroups per SIMD"], n["Latency"],
            n["Inverse Throughput"], g["Instructions"], g["VGPRs"], g["Inverse Throughput"], p.get("spirv_samples", 0)))

    sizes = [("1080p", 1920 * 1080), ("4K", 3840 * 2160), ("8K", 7680 * 4320)]
    out.append("\n## Estimated frame time per setting\n")
    out.append("Traced at the size in the second column; ms are the shading estimate for the whole frame.\n")
    out.append("| Setting | traced | draws | RDNA2 1080p | RDNA2 4K | RDNA2 8K | GCN 1080p | GCN 4K | GCN 8K |")
    out.append("|---|---|---|---|---|---|---|---|---|")
    detail = []
    for key, label, draws in per_setting:
        if not draws:
            out.append("| %s | (no trace) |||||||" % label)
            continue
        traced = max(n for _, n, _ in draws)  # the largest viewport is the output
        cells = []
        for fam in ("navi21", "polaris10"):
            for _, px in sizes:
                total = 0.0
                for h, n, _ in draws:
                    st = programs.get(h, {}).get("stats", {}).get(fam)
                    if st:
                        total += wave_cost(st, fam, int(n * px / traced))
                cells.append("%.3f" % total)
        out.append("| %s | %d px | %d | %s |" % (label, traced, len(draws), " | ".join(cells)))
        if key in ("default", "hex-4k", "motion", "studio"):
            rows = {}
            for h, n, vp in draws:
                name = programs.get(h, {}).get("name", "?")
                st = programs.get(h, {}).get("stats", {}).get("navi21")
                r = rows.setdefault(name, [0, 0, 0.0])
                r[0] += 1
                r[1] += n
                if st:
                    r[2] += wave_cost(st, "navi21", int(n * sizes[0][1] / traced))
            detail.append((label, rows))
    for label, rows in detail:
        out.append("\n### Per pass: %s (RDNA2, scaled to 1080p)\n" % label)
        out.append("| Pass | draws | fragments traced | ms at 1080p |")
        out.append("|---|---|---|---|")
        for name, (d, n, ms) in sorted(rows.items(), key=lambda kv: -kv[1][2]):
            out.append("| %s | %d | %d | %.4f |" % (name, d, n, ms))
    if failures:
        out.append("\n## Not compiled\n")
        out.extend("- " + f.replace("\n", " ") for f in failures)
    out.append("\nTargets: at or below 0.25 ms at 1080p and 1 ms at 4K on an RDNA2 mid-range card.")
    open(a.out, "w").write("\n".join(out) + "\n")
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
