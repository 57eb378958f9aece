/*
 * Records GL state as a flat list of named integer vectors and reports where two such lists
 * differ. Capture asks for the context-wide state first and then walks the texture units, adding
 * one entry per binding point and unit. Comparison works on names and values alone, so it needs no
 * GL context, and it is called on the earlier capture with the later one as argument. The format
 * kept with an entry affects how its values are printed, not whether they count as equal.
 */
#include "hostkit/GLStateSnapshot.h"

#include <algorithm>
#include <cstdio>

namespace {

// Pairs a query with the name that reports print, to which the capture loop adds the unit number.
struct UnitBinding {
    const char* name;
    GLenum pname;
};

// Every binding point the host contract says must be empty on every unit after a call.
constexpr UnitBinding kUnitBindings[] = {
    {"GL_TEXTURE_BINDING_2D", GL_TEXTURE_BINDING_2D},
    {"GL_TEXTURE_BINDING_RECTANGLE", GL_TEXTURE_BINDING_RECTANGLE},
    {"GL_TEXTURE_BINDING_CUBE_MAP", GL_TEXTURE_BINDING_CUBE_MAP},
    {"GL_TEXTURE_BINDING_2D_ARRAY", GL_TEXTURE_BINDING_2D_ARRAY},
    {"GL_TEXTURE_BINDING_3D", GL_TEXTURE_BINDING_3D},
    {"GL_TEXTURE_BINDING_BUFFER", GL_TEXTURE_BINDING_BUFFER},
    {"GL_TEXTURE_BINDING_2D_MULTISAMPLE", GL_TEXTURE_BINDING_2D_MULTISAMPLE},
    {"GL_SAMPLER_BINDING", GL_SAMPLER_BINDING},
};

// A single value is printed bare and several go in brackets, so a viewport reads (0, 0, 640, 480)
// and a colour mask reads (on, on, on, off).
std::string FormatValues(const GLStateSnapshot::Entry& e) {
    std::string out;
    if (e.values.size() > 1) out += "(";
    for (size_t i = 0; i < e.values.size(); ++i) {
        if (i) out += ", ";
        char buf[32];
        switch (e.format) {
        case GLStateSnapshot::Entry::Format::Flag:
            out += e.values[i] ? "on" : "off";
            // Continues the for loop, not the switch: buf has not been written for a flag and must
            // not be appended.
            continue;
        case GLStateSnapshot::Entry::Format::Enum:
            std::snprintf(buf, sizeof(buf), "0x%04X", static_cast<unsigned>(e.values[i]));
            break;
        case GLStateSnapshot::Entry::Format::Integer:
            std::snprintf(buf, sizeof(buf), "%d", e.values[i]);
            break;
        }
        out += buf;
    }
    if (e.values.size() > 1) out += ")";
    return out;
}

}  // namespace

// Chooses the GL query from format and count, then appends the result. The count must match the
// number of values GL returns for pname, as GL writes that many whatever the vector holds.
void GLStateSnapshot::Add(const char* name, GLenum pname, int count, Entry::Format format) {
    Entry e;
    e.name = name;
    e.format = format;
    e.values.assign(static_cast<size_t>(count), 0);
    // A lone flag is a capability, which glIsEnabled answers; a group of flags is a mask such as
    // the four colour channels, read as booleans.
    if (format == Entry::Format::Flag && count == 1) {
        e.values[0] = glIsEnabled(pname) ? 1 : 0;
    } else if (format == Entry::Format::Flag) {
        GLboolean flags[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
        glGetBooleanv(pname, flags);
        for (int i = 0; i < count && i < 4; ++i) e.values[static_cast<size_t>(i)] = flags[i] ? 1 : 0;
    } else {
        glGetIntegerv(pname, e.values.data());
    }
    entries.push_back(std::move(e));
}

GLStateSnapshot GLStateSnapshot::Capture() {
    using F = Entry::Format;
    GLStateSnapshot s;
    s.Add("GL_DRAW_FRAMEBUFFER_BINDING", GL_DRAW_FRAMEBUFFER_BINDING, 1, F::Integer);
    s.Add("GL_READ_FRAMEBUFFER_BINDING", GL_READ_FRAMEBUFFER_BINDING, 1, F::Integer);
    s.Add("GL_VIEWPORT", GL_VIEWPORT, 4, F::Integer);
    s.Add("GL_CURRENT_PROGRAM", GL_CURRENT_PROGRAM, 1, F::Integer);
    s.Add("GL_ACTIVE_TEXTURE", GL_ACTIVE_TEXTURE, 1, F::Enum);
    s.Add("GL_VERTEX_ARRAY_BINDING", GL_VERTEX_ARRAY_BINDING, 1, F::Integer);
    s.Add("GL_ARRAY_BUFFER_BINDING", GL_ARRAY_BUFFER_BINDING, 1, F::Integer);
    s.Add("GL_ELEMENT_ARRAY_BUFFER_BINDING", GL_ELEMENT_ARRAY_BUFFER_BINDING, 1, F::Integer);
    s.Add("GL_UNIFORM_BUFFER_BINDING", GL_UNIFORM_BUFFER_BINDING, 1, F::Integer);
    s.Add("GL_PIXEL_PACK_BUFFER_BINDING", GL_PIXEL_PACK_BUFFER_BINDING, 1, F::Integer);
    s.Add("GL_PIXEL_UNPACK_BUFFER_BINDING", GL_PIXEL_UNPACK_BUFFER_BINDING, 1, F::Integer);
    s.Add("GL_BLEND", GL_BLEND, 1, F::Flag);
    s.Add("GL_BLEND_EQUATION_RGB", GL_BLEND_EQUATION_RGB, 1, F::Enum);
    s.Add("GL_BLEND_EQUATION_ALPHA", GL_BLEND_EQUATION_ALPHA, 1, F::Enum);
    s.Add("GL_BLEND_SRC_RGB", GL_BLEND_SRC_RGB, 1, F::Enum);
    s.Add("GL_BLEND_DST_RGB", GL_BLEND_DST_RGB, 1, F::Enum);
    s.Add("GL_BLEND_SRC_ALPHA", GL_BLEND_SRC_ALPHA, 1, F::Enum);
    s.Add("GL_BLEND_DST_ALPHA", GL_BLEND_DST_ALPHA, 1, F::Enum);
    s.Add("GL_DEPTH_TEST", GL_DEPTH_TEST, 1, F::Flag);
    // Asked for as an integer, which GL returns as 0 or 1: a lone Flag would go to glIsEnabled,
    // and the depth mask is not a capability.
    s.Add("GL_DEPTH_WRITEMASK", GL_DEPTH_WRITEMASK, 1, F::Integer);
    s.Add("GL_DEPTH_FUNC", GL_DEPTH_FUNC, 1, F::Enum);
    s.Add("GL_SCISSOR_TEST", GL_SCISSOR_TEST, 1, F::Flag);
    s.Add("GL_STENCIL_TEST", GL_STENCIL_TEST, 1, F::Flag);
    s.Add("GL_CULL_FACE", GL_CULL_FACE, 1, F::Flag);
    s.Add("GL_FRONT_FACE", GL_FRONT_FACE, 1, F::Enum);
    s.Add("GL_COLOR_WRITEMASK", GL_COLOR_WRITEMASK, 4, F::Flag);

    // The loop below switches the active unit, so the caller's one is remembered first.
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    GLint available = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &available);
    // With 192 units available 32 are walked, with 16 all of them.
    s.units = std::min(available, kMaxUnits);
    for (int unit = 0; unit < s.units; ++unit) {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        for (const UnitBinding& b : kUnitBindings) {
            Entry e;
            // The unit becomes part of the name, which keeps names unique for Find and for
            // matching between captures.
            e.name = std::string(b.name) + "[unit " + std::to_string(unit) + "]";
            e.values.assign(1, 0);
            glGetIntegerv(b.pname, e.values.data());
            s.entries.push_back(std::move(e));
        }
    }
    // Without this the capture itself would change the state it is meant to observe.
    glActiveTexture(static_cast<GLenum>(active));
    return s;
}

// Looks up each entry of this capture in the later one, first at the same position and then by
// name, and compares the values.
std::vector<std::string> GLStateSnapshot::Differences(const GLStateSnapshot& after) const {
    std::vector<std::string> lines;
    for (size_t i = 0; i < entries.size(); ++i) {
        // The position is clamped to the other list's size, so a shorter later capture yields
        // end() instead of an iterator past it.
        const Entry& e = entries[i];
        // Captures list their entries in one order; search only when they do not line up.
        auto it = after.entries.begin() + static_cast<std::ptrdiff_t>(std::min(i, after.entries.size()));
        if (it == after.entries.end() || it->name != e.name)
            it = std::find_if(after.entries.begin(), after.entries.end(),
                              [&](const Entry& o) { return o.name == e.name; });
        if (it == after.entries.end()) {
            lines.push_back(e.name + ": missing from the later capture");
            continue;
        }
        if (it->values != e.values)
            lines.push_back(e.name + ": before " + FormatValues(e) + ", after " + FormatValues(*it));
    }
    // Names found only in the later capture are looked for when the sizes differ, for instance
    // because it walked more units.
    if (after.entries.size() != entries.size()) {
        for (const Entry& o : after.entries) {
            if (!Find(o.name)) lines.push_back(o.name + ": missing from the earlier capture");
        }
    }
    return lines;
}

std::string GLStateSnapshot::Diff(const GLStateSnapshot& after) const {
    std::string out;
    for (const std::string& line : Differences(after)) {
        if (!out.empty()) out += "\n";
        out += line;
    }
    return out;
}

// The pointer refers into this snapshot, so it must not outlive it.
const std::vector<GLint>* GLStateSnapshot::Find(const std::string& name) const {
    for (const Entry& e : entries)
        if (e.name == name) return &e.values;
    return nullptr;
}

// An unknown name or a component out of range gives -1. As some state can itself be negative, such
// as a viewport origin, use Find to tell the cases apart.
GLint GLStateSnapshot::Value(const std::string& name, size_t component) const {
    const std::vector<GLint>* values = Find(name);
    return values && component < values->size() ? (*values)[component] : -1;
}
