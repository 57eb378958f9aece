#include "fx/Compose.h"

#include "Shaders.h"

namespace fx {

namespace {

bool ContinuesIdentifier(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

std::string Define(const char* name, bool on) { return std::string("#define ") + name + (on ? " 1" : " 0"); }

std::string ComposeSideText(const std::string& source, const char* head, const char* mainText) {
    // The effect's own main stays in the program but is never called.
    const std::string copy = ReplaceFirst(source, "void main()", "void fxUnusedMainQor()");
    return std::string(head) + kFxSafeMath + RewriteSafeMath(std::string(kFxCommon) + copy + mainText);
}

}  // namespace

std::string ReplaceCalls(const std::string& text, const std::string& name, const std::string& replacement) {
    if (name.empty()) {
        return text;
    }
    std::string out = text;
    size_t p = out.find(name);
    while (p != std::string::npos) {
        if (p > 0 && ContinuesIdentifier(out[p - 1])) {
            p = out.find(name, p + 1);
            continue;
        }
        size_t q = p + name.size();
        if (q >= out.size()) {
            p = out.find(name, p + 1);
            continue;
        }
        while (q < out.size() && (out[q] == ' ' || out[q] == '\t')) {
            ++q;
        }
        if (q >= out.size() || out[q] != '(') {
            p = out.find(name, p + 1);
            continue;
        }
        out.replace(p, name.size(), replacement);
        p = out.find(name, p + replacement.size());
    }
    return out;
}

std::string RewriteSafeMath(const std::string& text) {
    static const char* const rules[][2] = {
        {"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"sqrt", "fxSqrt"}, {"pow", "fxPow"},
        {"atan", "fxAtan"},             {"log2", "fxLog2"},           {"log", "fxLog"},
    };
    std::string out = text;
    for (const auto& rule : rules) {
        out = ReplaceCalls(out, rule[0], rule[1]);
    }
    return out;
}

std::string ReplaceFirst(const std::string& text, const std::string& from, const std::string& to) {
    std::string out = text;
    const size_t p = from.empty() ? std::string::npos : out.find(from);
    if (p != std::string::npos) {
        out.replace(p, from.size(), to);
    }
    return out;
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) {
        return text;
    }
    std::string out = text;
    size_t p = out.find(from);
    while (p != std::string::npos) {
        out.replace(p, from.size(), to);
        p = out.find(from, p + to.size());
    }
    return out;
}

bool HandlesBodyPhysics(const std::string& source) {
    return source.find("bodyVel") != std::string::npos || source.find("inertia") != std::string::npos;
}

std::string ComposeMainText(const std::string& source, const MainTextFlags& flags) {
    std::string effect = ReplaceFirst(source, "void main()", "void fxMainQor()");
    effect = ReplaceAll(effect, "i_uv", "fxUV");
    // No newline after the last define: the main head starts with one.
    const std::string defines = Define("FX_GENERIC_INERTIA", flags.genericInertia) + "\n" +
                                Define("FX_MAKE_3D", flags.make3D) + "\n" +
                                Define("FX_MOTION_REVEAL", flags.motionReveal) + "\n" +
                                Define("FX_BRAND", flags.brand);
    return defines + kFxMainHead + kFxSafeMath + RewriteSafeMath(std::string(kFxCommon) + effect + kFxMainWrapper);
}

std::string ComposePreText(const std::string& source) { return ComposeSideText(source, kFxPreHead, kFxPreMain); }

std::string ComposeStateText(const std::string& source) {
    return ComposeSideText(source, kFxStateHead, kFxStateMain);
}

}  // namespace fx
