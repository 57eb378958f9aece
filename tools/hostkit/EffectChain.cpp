/*
 * Runs a picture through a row of renderers, each reading the texture the one before it drew, so
 * frames are rendered from first to last. Create links the textures and Resize links them again;
 * RenderFrame relies on those links and only draws. A call that can fail stops at the first
 * failing effect and leaves its index in failedAt, which it resets on entry.
 */
#include "hostkit/EffectChain.h"

#include "hostkit/PluginLibrary.h"

EffectChain::EffectChain(const std::vector<PluginLibrary*>& libs) : libraries(libs) {
    for (PluginLibrary* library : libraries) effects.push_back(std::make_unique<HostRenderer>(*library));
}

bool EffectChain::TakesSecondInput(size_t i) const {
    return libraries[i]->Capability(ffgl::FF_CAP_MAXIMUM_INPUT_FRAMES) >= 2;
}

// Needs i >= 1 and an effect i - 1 that already has its output texture, which the ascending loops
// in Create and Resize ensure.
bool EffectChain::HandOn(size_t i, std::string* error) {
    const HostRenderer& before = *effects[i - 1];
    return effects[i]->SetInputTexture(0, before.OutputTexture(), before.OutputWidth(), before.OutputHeight(), error);
}

// Returns false so that callers can return it directly. Effects beyond the end of names get no
// prefix.
bool EffectChain::FailIn(size_t i, std::string* error) {
    failedAt = static_cast<int>(i);
    if (error && i < names.size() && !names[i].empty()) *error = names[i] + ": " + *error;
    return false;
}

bool EffectChain::Create(const Image& input, int outputWidth, int outputHeight, std::string* error, int padTexels) {
    failedAt = -1;
    if (effects.empty()) {
        if (error) *error = "the chain has no effect";
        return false;
    }
    for (size_t i = 0; i < effects.size(); ++i) {
        // Only the first effect reads the picture; the others read the effect before them.
        const bool ok = i == 0 ? effects[i]->Create(input, outputWidth, outputHeight, error, padTexels)
                               : effects[i]->Create(Image(), outputWidth, outputHeight, error) && HandOn(i, error);
        if (!ok) {
            // Covers the failed effect and those not yet reached too, since Release walks the
            // whole chain.
            Release();
            return FailIn(i, error);
        }
    }
    return true;
}

bool EffectChain::SetInput(int slot, const Image& input, std::string* error, bool knownOpaque) {
    failedAt = -1;
    if (slot == 0) {
        return effects.front()->SetInput(0, input, error, knownOpaque) || FailIn(0, error);
    }
    // With no mixer in the chain this succeeds and the picture goes unused.
    for (size_t i = 0; i < effects.size(); ++i) {
        if (!TakesSecondInput(i)) continue;
        if (!effects[i]->SetInput(slot, input, error, knownOpaque)) return FailIn(i, error);
    }
    return true;
}

// A failure at effect i leaves the earlier ones at the new size; unlike Create, nothing is
// released.
bool EffectChain::Resize(int outputWidth, int outputHeight, std::string* error) {
    failedAt = -1;
    for (size_t i = 0; i < effects.size(); ++i) {
        // The output texture keeps its name through a resize, but the record carries the size.
        if (!effects[i]->Resize(outputWidth, outputHeight, error) || (i > 0 && !HandOn(i, error)))
            return FailIn(i, error);
    }
    return true;
}

bool EffectChain::RenderFrame(const FrameClock& clock, std::string* error) {
    failedAt = -1;
    for (size_t i = 0; i < effects.size(); ++i) {
        if (!effects[i]->RenderFrame(clock, error)) return FailIn(i, error);
    }
    return true;
}

void EffectChain::SetChecksState(bool on) {
    for (auto& effect : effects) effect->SetChecksState(on);
}

void EffectChain::Release() {
    for (auto it = effects.rbegin(); it != effects.rend(); ++it) (*it)->Release();
}

std::string EffectChain::LastStateDiff() const {
    if (effects.size() == 1) return effects.front()->LastStateDiff();
    std::string out;
    for (size_t i = 0; i < effects.size(); ++i) {
        const std::string& diff = effects[i]->LastStateDiff();
        // Counts from 1, unlike failedAt: if only the second of three effects changed state, the
        // text starts with "effect 2:".
        if (!diff.empty()) out += "effect " + std::to_string(i + 1) + ":\n" + diff;
    }
    return out;
}

std::string EffectChain::StatusText() const {
    std::string out;
    for (const auto& effect : effects) {
        const std::string text = effect->StatusText();
        if (!text.empty()) out += (out.empty() ? "" : "  |  ") + text;
    }
    return out;
}
