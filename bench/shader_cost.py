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
import collections
import datetime
import glob
import hashlib
import json
import os
import re
import subprocess
import sys

SRC_SHADERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "shaders")
# The debris layer's texts live with the layer.
DEBRIS_SHADERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "debris", "shaders")
# Qor Alpha's own passes; its network's programs are generated at run time and named by their first comment.
ALPHA_SHADERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "alpha", "shaders")

# The card each compiler family stands for: compute units, SIMDs per CU, clock (GHz), texels per clock per CU.
FIELD_WIDTH = 480          # the plugin's fixed field-pass width
AUTO_CAP = 3840 * 2160     # Render Scale Auto renders larger outputs at this pixel count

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


def resolve_ifdefs(text):
    """Keeps the branches of #ifdef / #ifndef / #else / #endif that the text's own #defines select, so
    a declaration that depends on a define (a uniform or a constant) is seen only once. Other
    directives (#if on a value) are left for the compiler."""
    defined = set(re.findall(r"^\s*#define\s+(\w+)", text, flags=re.M))
    out, stack = [], []  # stack entries: [handled by us, this branch kept]
    for line in text.split("\n"):
        m = re.match(r"^\s*#(ifdef|ifndef|if|else|endif)\b\s*(\w*)", line)
        kind = m.group(1) if m else None
        if kind in ("ifdef", "ifndef"):
            stack.append([True, (m.group(2) in defined) == (kind == "ifdef")])
            continue
        if kind == "if":
            stack.append([False, True])
        elif kind == "else" and stack and stack[-1][0]:
            stack[-1][1] = not stack[-1][1]
            continue
        elif kind == "endif" and stack:
            handled = stack.pop()[0]
            if handled:
                continue
        if all(keep for _, keep in stack):
            out.append(line)
    return "\n".join(out)


# The effect's parameters at their defaults (values as the shaders see them: options as their index).
PARAM_DEFAULTS = {
    "Mode": 0, "Size": 14, "Chroma": 0.6, "Crack": 0.5, "Contrast": 0.4, "Volume_3D": 0, "Mix": 1,
    "Motion_Mode": 0, "Motion": 1, "Motion_Sens": 0.6, "Motion_Decay": 0.92, "Studio_3D": 0, "Debris": 0.35,
    "Collide": 1, "Ground": 1, "Material": 0, "Edge_Smooth": 0.8, "Inertia": 1, "Scope": 0, "Mask_Source": 0,
    "Luma_Key": 0.12, "Render_Scale": 0,
}
OPTION_LABELS = {
    "Mode": ["Hex Color", "Line Screen", "Crackle"], "Motion_Mode": ["No Motion", "Motion"],
    "Scope": ["Full Frame", "Person"],
    "Material": ["None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
                 "Sand Dust", "Digital"],
}


def setting_values(sets):
    values = dict(PARAM_DEFAULTS)
    for assignment in sets:
        name, value = assignment.split("=", 1)
        labels = OPTION_LABELS.get(name, [])
        values[name] = labels.index(value) if value in labels else float(value)
    return values


def locations_of(typ, text):
    """Interface locations an input of this type takes: one per scalar or vector, a struct the sum of
    its members' (declared in the text)."""
    m = re.search(r"struct\s+%s\s*\{([^}]*)\}" % re.escape(typ), text)
    if not m:
        return 1
    count = 0
    for decl in re.sub(r"//[^\n]*", "", m.group(1)).split(";"):
        words = decl.split()
        if len(words) >= 2:
            count += locations_of(words[0], text) * len(" ".join(words[1:]).split(","))
    return count


def to_vulkan(frag, consts=None, loop_count=1):
    """GLSL 410 fragment text -> GLSL 450 for Vulkan, plus the binding kinds and output count.
    consts: uniform values to write in as constants, so the compiler drops the branches a setting
    never takes (as a GPU skips branches on uniform values); loops are marked for full unrolling so
    the static statistics count every iteration. loop_count: iterations of a loop whose count is known
    only at run time."""
    consts = consts or {}
    text = resolve_ifdefs(strip_comments(frag))
    text = re.sub(r"^\s*#version[^\n]*\n", "", text, count=1)
    lines = text.split("\n")
    block, bindings, out_lines = [], [], []
    in_loc = out_loc = 0
    block_at = None
    depth = 0
    in_block = False
    for line in lines:
        stripped = line.strip()
        top = depth == 0
        depth += line.count("{") - line.count("}")
        # A uniform block of the text (the debris material): its members join the one block.
        if top and re.match(r"^(layout\s*\([^)]*\)\s*)?uniform\s+\w+\s*\{?$", stripped):
            in_block = True
            continue
        if in_block:
            if stripped.startswith("};"):
                in_block = False
            elif stripped and stripped != "{":
                block.append("    " + stripped)
                if block_at is None:
                    block_at = len(out_lines)
                    out_lines.append("")
            continue
        if top and re.match(r"^(layout\s*\([^)]*\)\s*)?uniform\s+", stripped) and stripped.endswith(";"):
            decl = re.sub(r"^(layout\s*\([^)]*\)\s*)?uniform\s+", "", stripped)
            if re.match(r"^(sampler|isampler|usampler)\w*\s", decl):
                out_lines.append("layout(set = 0, binding = %d) uniform %s" % (len(bindings) + 1, decl))
                bindings.append("s")
            else:
                decl = re.sub(r"\s*=[^;]*;", ";", decl)  # initialisers are not allowed in a block
                m = re.match(r"^float\s+(\w+)\s*;$", decl)
                if m and m.group(1) in consts:
                    out_lines.append("const float %s = %s;" % (m.group(1), repr(float(consts[m.group(1)]))))
                    continue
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
                in_loc += locations_of(typ, text)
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
    body = "\n".join(out_lines)
    # A loop that runs a count known only at run time runs
    # loop_count times; at zero its body is made dead code (a loop of zero trips can stay a loop, which
    # the compiler's estimate prices as one that runs many times).
    header = r"for (int \1 = 0; \1 < %d;" % max(loop_count, 1)
    body = re.sub(r"\bfor\s*\(\s*int\s+(\w+)\s*=\s*0\s*;\s*\1\s*<\s*[A-Za-z_]\w*\s*;",
                  ("if (false) " if loop_count == 0 else "") + header, body)
    body = re.sub(r"\bfor\s*\(", "[[unroll]] for (", body)
    out_lines = body.split("\n")
    varyings = re.findall(r"layout\(location = (\d+)\) (?:\w+ )?in (\w+) (\w+);", "\n".join(out_lines))
    return "#version 450\n#extension GL_EXT_control_flow_attributes : require\n" + "\n".join(out_lines), kinds, max(out_loc, 1), varyings


def vertex_for(varyings, frag=""):
    """A vertex stage that feeds every fragment input from the vertex attribute (never a constant,
    so no input is folded into the fragment program). A struct input (the debris draw hands its
    placed piece over as one) is declared as the fragment text declares it and built member by member."""
    src = ["#version 450", "layout(location = 0) in vec4 a;"]
    body = ["    gl_Position = vec4(a.xy, 0.0, 1.0);"]
    swz = {"float": "a.z", "vec2": "a.zw", "vec3": "a.yzw", "vec4": "a", "int": "int(a.z)", "uint": "uint(a.z)"}
    structs = {}
    order = []
    for name, members in re.findall(r"struct\s+(\w+)\s*\{([^}]*)\}\s*;", frag):
        fields = []
        for decl in re.sub(r"//[^\n]*", "", members).split(";"):
            words = decl.split()
            if len(words) >= 2:
                fields += [(words[0], n.strip()) for n in " ".join(words[1:]).split(",")]
        structs[name] = fields
        order.append(name)

    def value(typ):
        if typ in structs:
            return "%s(%s)" % (typ, ", ".join(value(t) for t, _ in structs[typ]))
        return swz.get(typ, "a")

    if any(typ in structs for _, typ, _ in varyings):
        for name in order:
            src.append("struct %s { %s };" % (name, " ".join("%s %s;" % f for f in structs[name])))
    for loc, typ, name in varyings:
        flat = "flat " if typ in ("int", "uint") or typ in structs else ""
        src.append("layout(location = %s) %sout %s v%s;" % (loc, flat, typ, loc))
        body.append("    v%s = %s;" % (loc, value(typ)))
    return "\n".join(src + ["void main()", "{"] + body + ["}"]) + "\n"


def pass_kind(name):
    """The program's source file, without the shape a material's own debris draw names."""
    return name.split(" (")[0]


def captured_programs(work, key, programs):
    """The fragment programs a setting's trace captured: program id -> hash of its text, each new text
    added to programs (hash -> {name, frag})."""
    ids = {}
    for path in glob.glob(os.path.join(work, "capture-" + key, "*.shader_test")):
        frag = read_sections(path).get("fragment shader")
        if not frag:
            continue
        h = hashlib.sha1(frag.encode()).hexdigest()[:10]
        ids[int(re.match(r"(\d+)", os.path.basename(path)).group(1))] = h
        programs.setdefault(h, {"name": pass_name(frag), "frag": frag})
    return ids


def pass_name(frag):
    """Names a program by the source files whose text it contains."""
    if "fxMainQor" in frag:
        return "main (composed effect)"
    if "fxPre(" in frag and "void main" in frag and "fxPre(i_uv" in frag:
        return "pre (composed)"
    if "fxState(i_uv" in frag:
        return "state (composed)"
    for path in sorted(glob.glob(os.path.join(SRC_SHADERS, "*.frag.glsl")) +
                       glob.glob(os.path.join(DEBRIS_SHADERS, "*.frag.glsl")) +
                       glob.glob(os.path.join(ALPHA_SHADERS, "*.frag.glsl"))):
        body = strip_comments(open(path).read())
        body = re.sub(r"^\s*#version[^\n]*\n", "", body).strip()
        key = re.sub(r"\s+", " ", body)[:400]
        if key and key in re.sub(r"\s+", " ", strip_comments(frag)):
            name = os.path.basename(path).replace(".frag.glsl", "")
            # A material's own draw program (the general one stands in until it is built).
            shape = re.search(r"#define DEBRIS_SHAPE (\d+)", frag)
            if shape:
                return "%s (shape %s)" % (name, shape.group(1))
            # An output variant of Qor Alpha: the switches its text fixes.
            if "#define FIXED_SWITCHES" in frag:
                fixed = re.findall(r"#define FIXED_(\w+) (\d+)", frag)
                part = re.search(r"#define OUTPUT_PART (\d+)", frag)
                fixed = ([("PART", part.group(1))] if part else []) + fixed
                return "%s (%s)" % (name, ", ".join("%s %s" % (k.lower(), v) for k, v in fixed if k != "SWITCHES"))
            return name
    # A program of the person network: its first line of comment says what the pass computes.
    m = re.search(r"//\s*([a-z][a-z -]*[a-z])", frag)
    if m and "#version" in frag[:40]:
        return "network: " + m.group(1)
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


def group_tiles(draws, programs, compile_stats, wave_cost):
    """Qor Alpha's output drawn in parts (each program's text names its OUTPUT_PART): where the parts
    include the tiles whose matte is 0 or 1 throughout (parts 3 and 4), the run of parts covers each
    pixel once between them and is priced as its dearest part over the whole view; otherwise (a flat
    pass over the whole view and edge tiles over it) every part is priced over the whole view."""
    def part(h):
        m = re.search(r"#define OUTPUT_PART (\d+)", programs.get(h, {}).get("frag", "")) if h else None
        return int(m.group(1)) if m else 0

    def cost(d):
        st = compile_stats(d[0], {})
        return wave_cost(st.get("navi21", {}), "navi21", d[1], st.get("samples", 0)) if "navi21" in st else 0.0

    out, run = [], []

    def flush():
        if any(part(d[0]) in (3, 4) for d in run):
            out.append(max(run, key=cost)[:2])
        else:
            out.extend(d[:2] for d in run)
        run.clear()

    for d in draws:
        if part(d[0]) > 0:
            run.append(d)
            continue
        flush()
        out.append(d[:2])
    flush()
    return out


def alpha_section(a, programs, compile_stats, wave_cost, alu_ms, tex_ms, image_ops):
    """Qor Alpha's modes, traced at 1080p: every draw of the last frame priced at its own viewport,
    with every uniform left a uniform (the output pass is already the variant of the frame's switches)."""
    out = ["\n## Qor Alpha at 1080p (RDNA2 and GCN estimates)\n",
           "Each mode traced at 1920x1080 through plugMain after a warm-up of 12 frames (the network's "
           "programs built at the host's initialisation, `FX_BUILD_AT_INIT=1`), so every draw is priced at "
           "the viewport it really has: the output pass at the host's size, the matte's passes at the working "
           "size (at most 640 on the long side), the network's at its own input's size. Uniforms stay "
           "uniforms: the output pass is drawn by the program variant of the frame's switches. A loop whose "
           "count is a uniform (the box sums' radius) is priced at one trip; every output pixel is priced as "
           "an edge pixel. The output is drawn in parts, tiles of the picture by what their matte needs "
           "(none, a lookup, the guided filter at an edge), each pixel by one of them: the parts of one "
           "output are priced together as the whole view drawn by the dearest part. Targets: Person at "
           "most 0.3 ms, Background and Key at most 0.05 ms on the RDNA2 card.\n",
           "| Setting | draws | RDNA2 1080p ms | GCN 1080p ms | Target (RDNA2) | Met |",
           "|---|---|---|---|---|---|"]
    detail = []
    for key, label, sets in json.loads(open(a.alpha_settings).read()):
        ids = captured_programs(a.work, key, programs)
        draws = group_tiles([(ids.get(p), n, v) for p, n, v in parse_draws(os.path.join(a.work, key + ".dump"))],
                            programs, compile_stats, wave_cost)
        if not draws:
            out.append("| %s | (no trace) ||||" % label)
            continue
        totals = {"navi21": 0.0, "polaris10": 0.0}
        rows = {}
        for h, n in draws:
            if h is None:
                continue
            st = compile_stats(h, {})
            for fam in totals:
                if fam not in st:
                    continue
                ms = wave_cost(st[fam], fam, n, st["samples"])
                totals[fam] += ms
                if fam == "navi21":
                    name = programs[h]["name"]
                    # The network's passes are many: grouped by what they compute.
                    r = rows.setdefault(name, [0, 0, 0.0, 0.0, 0.0])
                    r[0] += 1
                    r[1] += n
                    r[2] += alu_ms(st[fam], fam, n)
                    r[3] += tex_ms(image_ops(st[fam], st["samples"]), fam, n)
                    r[4] += ms
        target = 0.3 if "Person" in label else 0.05
        out.append("| %s | %d | %.3f | %.3f | %.2f ms | %s |" % (
            label, len(draws), totals["navi21"], totals["polaris10"], target,
            "yes" if totals["navi21"] <= target else "no"))
        detail.append((label, rows))
    for label, rows in detail:
        out.append("\n### Per pass: %s (RDNA2, 1080p)\n" % label)
        out.append("| Pass | draws | fragments | ALU ms | texture ms | ms |")
        out.append("|---|---|---|---|---|---|")
        for name, (d, n, alu, tex, ms) in sorted(rows.items(), key=lambda kv: -kv[1][4]):
            out.append("| %s | %d | %d | %.4f | %.4f | %.4f |" % (name, d, n, alu, tex, ms))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True, help="folder with capture-SETTING/ and SETTING.dump")
    ap.add_argument("--vkstats", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--settings", required=True, help="JSON list of [key, label, [NAME=VALUE...]]")
    ap.add_argument("--alpha-settings", default="",
                    help="Qor Alpha's settings, the same JSON list, traced at the size each one priced")
    ap.add_argument("--pieces", default="",
                    help="JSON lines of debris_bins (with \"material\"): measured pieces per pixel per material")
    a = ap.parse_args()
    settings = json.loads(open(a.settings).read())
    # Piece fragments per pixel of the debris draw, per material, as measured (largest size).
    pieces = {}
    if a.pieces and os.path.exists(a.pieces):
        for line in open(a.pieces):
            if line.strip():
                r = json.loads(line)
                prev = pieces.get(r["material"])
                if prev is None or r["width"] * r["height"] >= prev[1]:
                    pieces[r["material"]] = (r["pieces_per_pixel"], r["width"] * r["height"],
                                             r.get("shadow_per_pixel", 0.0))

    programs = {}  # hash of the captured text -> {name, frag}
    per_setting = []
    for key, label, sets in settings:
        ids = captured_programs(a.work, key, programs)
        draws = parse_draws(os.path.join(a.work, key + ".dump"))
        per_setting.append((key, label, setting_values(sets), [(ids.get(p), n, vp) for p, n, vp in draws]))

    # The final enlarging blit runs only for outputs above the Auto cap, which the 640x360 traces never
    # reach: it is compiled from its source.
    blit_hash = "blit-source"
    programs[blit_hash] = {"name": "blit", "frag": open(os.path.join(SRC_SHADERS, "blit.frag.glsl")).read()}

    os.makedirs(os.path.join(a.work, "spv"), exist_ok=True)
    failures = []
    cache = {}

    def compile_stats(h, consts, loop_count=1):
        """{family: stats} of program h with the given uniforms written in as constants (cached)."""
        p = programs[h]
        vk, kinds, outputs, varyings = to_vulkan(p["frag"], consts, loop_count)
        vh = hashlib.sha1(vk.encode()).hexdigest()[:10]
        if vh in cache:
            return cache[vh]
        base = os.path.join(a.work, "spv", vh)
        open(base + ".frag", "w").write(vk)
        open(base + ".vert", "w").write(vertex_for(varyings, vk))
        result = {"samples": 0}
        for stage in ("frag", "vert"):
            r = subprocess.run(["glslangValidator", "-V", "--target-env", "vulkan1.1", base + "." + stage, "-o",
                                base + "." + stage + ".spv"], capture_output=True, text=True)
            if r.returncode != 0:
                failures.append("%s (%s): glslangValidator: %s" % (p["name"], vh, r.stdout.strip()[-400:]))
                cache[vh] = result
                return result
        dis = subprocess.run(["spirv-dis", base + ".frag.spv"], capture_output=True, text=True).stdout
        result["samples"] = len(re.findall(r"OpImage(Sample|Fetch|Gather|DrefGather)\w*", dis))
        for family in CARDS:
            env = dict(os.environ, RADV_FORCE_FAMILY=family,
                       VK_ICD_FILENAMES="/usr/share/vulkan/icd.d/radeon_icd.x86_64.json")
            r = subprocess.run([a.vkstats, base + ".vert.spv", base + ".frag.spv", str(outputs)] + kinds,
                               capture_output=True, text=True, env=env)
            if r.returncode != 0:
                failures.append("%s (%s) on %s: %s" % (p["name"], vh, family, r.stderr.strip()[-300:]))
                continue
            result[family] = json.loads(r.stdout)["stats"]
        cache[vh] = result
        return result

    def alu_ms(stats, family, frags):
        c = CARDS[family]
        waves = -(-frags // 64)
        return waves * stats["Inverse Throughput"] / (c["cus"] * c["simds"]) / (c["ghz"] * 1e6)

    def image_ops(stats, spirv_count):
        """Image operations per fragment: counted in the compiled code when vkstats could read it, else
        the SPIR-V's static count (which counts a loop's body once)."""
        return stats.get("Image Ops", spirv_count)

    def tex_ms(ops, family, frags):
        c = CARDS[family]
        return frags * ops / (c["cus"] * c["tex"]) / (c["ghz"] * 1e6)

    def wave_cost(stats, family, frags, spirv_count=0):
        """The draw's time: the ALU estimate or the texture rate, whichever limits it."""
        return max(alu_ms(stats, family, frags), tex_ms(image_ops(stats, spirv_count), family, frags))

    def priced_stats(h, values, family, draws_of_kind=1):
        """Stats of program h in a setting. The debris draw runs once per fragment of a piece's quad,
        its shadow program once per fragment of a shadow's: priced at the fragments per pixel measured
        for the setting's material, else at one. The measured count covers every draw of the kind
        (the pieces in front and those behind go out as two draws): each draw takes its share."""
        one = compile_stats(h, values, 1)
        st = one.get(family)
        material = OPTION_LABELS["Material"][int(values.get("Material", 0))]
        name = programs[h]["name"]
        kind = pass_kind(name)
        if not st or kind not in ("debris_draw", "debris_shadow") or material not in pieces:
            return st, one["samples"], None
        ppp = pieces[material][0 if kind == "debris_draw" else 2]
        priced = dict(st)
        for key in ("Inverse Throughput", "Image Ops"):
            if key in st:
                priced[key] = ppp / max(draws_of_kind, 1) * st[key]
        return priced, one["samples"], ppp

    out = ["# Shader cost on AMD compilers\n",
           "Made by `bench/shader-cost.sh` on %s (`bench/run.sh` runs it too)." % datetime.date.today().isoformat(), "",
           "## Method\n",
           "- Every program the plugin links is captured as the GL driver compiled it (Mesa's "
           "`MESA_SHADER_CAPTURE_PATH`) while the bench driver renders each setting below; an API trace "
           "(apitrace) of the same run gives, for the last frame, which program draws into which viewport.",
           "- Each fragment program is rewritten mechanically for Vulkan: `#version 450`, loose uniforms into "
           "one std140 uniform block (binding 0), samplers at bindings 1.., explicit input and output "
           "locations, every loop marked `[[unroll]]` so the static statistics count each iteration. A "
           "vertex stage feeds every fragment input from the vertex attribute, so no input is folded to a "
           "constant. glslangValidator compiles it to SPIR-V.",
           "- The debris layer draws each live piece as a quad over its reach (and one over its floor "
           "shadow) into float layers at the render size, then lays them around the effect picture in one "
           "full-screen pass. Each material's shape has a piece program of its own (shown as \"debris_draw "
           "(shape N)\"), which the traced frame draws after a warm-up of 24 frames, as a settled show does. The "
           "piece program runs once per fragment of a quad, a count known only at run "
           "time: it is priced per fragment x the piece fragments per pixel measured for the setting's "
           "material, the floor-shadow program likewise at its own fragments per pixel "
           "(`bench/debris_bins`, run by `bench/run.sh` with `Scope` \"Person\" after a warm-up that "
           "fills the layer, see RESULTS.md). The pieces in front of the effect and those behind go out as "
           "two draws of the piece program; the measured count covers both, so each draw is priced at an "
           "equal share of it. A setting whose material was not measured is priced at one piece per pixel.",
           "- Per setting, the effect's parameters are written in as constants (their values in that "
           "setting), so the compiler drops the branches the setting never takes, as a GPU skips branches "
           "on uniform values. The programs table also shows each program with every parameter left a "
           "uniform (every branch compiled).",
           "- Mesa's RADV (Debian's `mesa-vulkan-drivers`) builds a graphics pipeline on its null device "
           "(`RADV_FORCE_FAMILY`, no GPU needed) and reports the ACO compiler's statistics through "
           "`VK_KHR_pipeline_executable_properties` (bench/vkstats.cpp).",
           "- ALU time per draw: waves = fragments / 64; time = waves x `Inverse Throughput` (ACO's estimated "
           "cycles per wave on a busy SIMD) / (CUs x SIMDs per CU) / clock.",
           "- Texture time per draw: fragments x image operations per fragment / (CUs x texels per clock "
           "per CU) / clock, at the plain rate of one bilinear texel result per lane and clock. The image "
           "operations (`image_sample`, `image_load`, `image_gather4`) are counted in the compiled code "
           "that RADV returns (`VK_KHR_pipeline_executable_properties` internal representations); loops are "
           "unrolled there, so each counted line runs once per fragment (both sides of a branch on the "
           "picture's data count). Where the driver gives no code, the SPIR-V's static count is used.",
           "- Estimate per draw: the larger of the two (the unit that limits the draw). It assumes full "
           "occupancy, every wave full, ALU and texture work overlapping perfectly, no slower rate for "
           "float formats, and no cost for the rasteriser, blending, bandwidth or cache misses: a lower "
           "bound of the shading cost.",
           "- Cards assumed:"]
    for fam, c in CARDS.items():
        out.append("  - `%s`: %s, %d SIMDs per CU, wave64 for fragment shaders, %d texels per clock per CU." % (fam, c["card"], c["simds"], c["tex"]))
    out.append("- Fragments per draw: the viewport of each draw in the traced frame (640x360 output). Draws "
               "480 wide are the field passes, whose size does not follow the output (480 wide, height by "
               "the aspect); the others scale with the output's pixels, capped at 3840x2160 as Render Scale "
               "Auto renders larger outputs at that pixel count; at 8K the final enlarging blit (compiled "
               "from its source, as the small traces never run it) is added for every output pixel; the "
               "debris layer follows the render size like the main pass and is enlarged the same way.\n")

    out.append("## Programs, every parameter a uniform (all branches compiled)\n")
    out.append("| Program | RDNA2 instr | VGPRs | waves/SIMD | latency | inv. throughput | GCN instr | VGPRs | "
               "inv. throughput | image ops (compiled, RDNA2) | texture ops in SPIR-V (static) |")
    out.append("|---|---|---|---|---|---|---|---|---|---|---|")
    for h, p in sorted(programs.items(), key=lambda kv: kv[1]["name"]):
        st = compile_stats(h, {})
        n, g = st.get("navi21"), st.get("polaris10")
        if not n or not g:
            out.append("| %s | (failed) ||||||||| " % p["name"])
            continue
        out.append("| %s | %d | %d | %d | %d | %d | %d | %d | %d | %s | %d |" % (
            p["name"], n["Instructions"], n["VGPRs"], n["Subgroups per SIMD"], n["Latency"],
            n["Inverse Throughput"], g["Instructions"], g["VGPRs"], g["Inverse Throughput"],
            n.get("Image Ops", "n/a"), st["samples"]))

    main_hash = next((h for h, p in programs.items() if p["name"].startswith("main")), None)
    if main_hash:
        out.append("\n## Main pass: what each feature adds when it is off\n")
        out.append("The plugin builds its main program per combination of the parts that are on (program "
                   "variants), so what a setting runs leaves the other looks and the stages that are off out; "
                   "this is the default setting's program. Below: with every parameter a uniform, with the "
                   "defaults written in, then with one parameter left a uniform (a part the variant left out "
                   "adds nothing). Without variants a CPU rasteriser (llvmpipe) ran every branch of the full "
                   "program under a mask, whatever the parameters.\n")
        out.append("| Main program | RDNA2 instr | inv. throughput | latency | GCN instr |")
        out.append("|---|---|---|---|---|")
        variants = [("every parameter a uniform (what llvmpipe runs for the defaults)", {}),
                    ("defaults written in", dict(PARAM_DEFAULTS))]
        for name in ["Studio_3D", "Volume_3D", "Mode", "Motion_Mode", "Crack", "Inertia", "Scope"]:
            consts = dict(PARAM_DEFAULTS)
            del consts[name]
            variants.append(("defaults, %s left a uniform" % name, consts))
        for name, consts in variants:
            st = compile_stats(main_hash, consts)
            n, g = st.get("navi21"), st.get("polaris10")
            if n and g:
                out.append("| %s | %d | %d | %d | %d |" % (name, n["Instructions"], n["Inverse Throughput"],
                                                          n["Latency"], g["Instructions"]))

    sizes = [("1080p", 1920 * 1080), ("4K", 3840 * 2160), ("8K", 7680 * 4320)]

    def fragments(n, vp, traced, px, name):
        """Fragments of a traced draw at an output of px pixels: field passes keep their fixed width
        (FIELD_WIDTH, height by the output's aspect), the rest (the debris layer's passes included)
        scale with the output, capped at 4K pixels as Render Scale Auto renders larger outputs."""
        if vp[0] == FIELD_WIDTH:
            return n
        return int(n * min(px, AUTO_CAP) / traced)
    table = ["\n## Estimated frame time per setting (parameters as constants)\n",
             "| Setting | draws | main pass RDNA2 instr | RDNA2 1080p ms | RDNA2 4K ms | RDNA2 8K ms | GCN 1080p ms | "
             "GCN 4K ms | GCN 8K ms | 8K / 4K (RDNA2) |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    detail = []
    for key, label, values, draws in per_setting:
        if not draws:
            table.append("| %s | (no trace) ||||||||" % label)
            continue
        traced = max(n for _, n, _ in draws)  # the largest viewport is the output
        kinds = collections.Counter(pass_kind(programs[h]["name"]) for h, _, _ in draws if h is not None)
        cells, main_instr, rows, navi = [], "", {}, {}
        for fam in ("navi21", "polaris10"):
            for size_name, px in sizes:
                total = 0.0
                for h, n, vp in draws:
                    if h is None:
                        continue
                    st, spirv, ppp = priced_stats(h, values, fam, kinds[pass_kind(programs[h]["name"])])
                    if not st:
                        continue
                    frags = fragments(n, vp, traced, px, programs[h]["name"])
                    ms = wave_cost(st, fam, frags, spirv)
                    total += ms
                    if fam == "navi21" and size_name == "1080p":
                        name = programs[h]["name"]
                        r = rows.setdefault(name, [0, 0, 0.0, st["Instructions"], 0.0, 0.0, ppp])
                        r[0] += 1
                        r[1] += n
                        r[2] += ms
                        r[4] += alu_ms(st, fam, frags)
                        r[5] += tex_ms(image_ops(st, spirv), fam, frags)
                        if name.startswith("main"):
                            main_instr = str(st["Instructions"])
                # Above the cap the frame is drawn at 4K pixels and enlarged to the output by the
                # blit (with the debris layer on, by the layer's own pass of the same text).
                blit = compile_stats(blit_hash, {}).get(fam)
                if px > AUTO_CAP and blit:
                    total += wave_cost(blit, fam, px, compile_stats(blit_hash, {})["samples"])
                cells.append("%.3f" % total)
                if fam == "navi21":
                    navi[size_name] = total
        ratio = "%.2f" % (navi["8K"] / navi["4K"]) if navi.get("4K") else ""
        table.append("| %s | %d | %s | %s | %s |" % (label, len(draws), main_instr, " | ".join(cells), ratio))
        detail.append((label, rows))
    out.extend(table)
    for label, rows in detail:
        out.append("\n### Per pass: %s (RDNA2, 1080p)\n" % label)
        out.append("| Pass | draws | fragments at 640x360 | RDNA2 instr | ALU ms | texture ms | ms at 1080p | "
                   "pieces per pixel |")
        out.append("|---|---|---|---|---|---|---|---|")
        for name, (d, n, ms, instr, alu, tex, ppp) in sorted(rows.items(), key=lambda kv: -kv[1][2]):
            out.append("| %s | %d | %d | %d | %.4f | %.4f | %.4f | %s |" % (
                name, d, n, instr, alu, tex, ms, "%.2f (measured)" % ppp if ppp is not None else ""))
    if a.alpha_settings and os.path.exists(a.alpha_settings):
        out.extend(alpha_section(a, programs, compile_stats, wave_cost, alu_ms, tex_ms, image_ops))
    if failures:
        out.append("\n## Not compiled\n")
        out.extend("- " + f.replace("\n", " ") for f in failures)
    out.append("\nTargets: at or below 0.25 ms at 1080p and 1 ms at 4K on an RDNA2 mid-range card; 8K under "
               "Render Scale Auto at most 1.35 times the 4K cost.")
    open(a.out, "w").write("\n".join(out) + "\n")
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
