#pragma once

#include "hostkit/HostRenderer.h"
#include "hostkit/HostTimeline.h"
#include "hostkit/Image.h"

#include <memory>
#include <string>
#include <vector>

class PluginLibrary;

// Several plugin instances on one GL context, in order, as a host layer stacks effects: the input
// picture goes to the first, and each one's output texture is the next one's input texture
// (premultiplied RGBA, never read back). A mixer anywhere in the chain gets the second input in
// its slot 1. The chain owns the instances, not the libraries, which must outlive it. Release()
// with the creating context current, last effect first.
class EffectChain {
public:
    explicit EffectChain(const std::vector<PluginLibrary*>& libraries);
    ~EffectChain() = default;
    EffectChain(const EffectChain&) = delete;
    EffectChain& operator=(const EffectChain&) = delete;

    // Names that prefix the error of a call that fails in that effect (empty: no prefix).
    void SetNames(std::vector<std::string> effectNames) { names = std::move(effectNames); }
    // Instantiates every effect on an outputWidth x outputHeight viewport; padTexels pads only the
    // picture the first one reads. On failure FailedAt() names the effect (0-based) and the ones
    // made so far are released.
    bool Create(const Image& input, int outputWidth, int outputHeight, std::string* error, int padTexels = 0);
    // Slot 0 feeds the first effect; slot 1 feeds every mixer of the chain.
    bool SetInput(int slot, const Image& input, std::string* error, bool knownOpaque = false);
    bool Resize(int outputWidth, int outputHeight, std::string* error);
    // One frame through every effect, in order, all on the same clock.
    bool RenderFrame(const FrameClock& clock, std::string* error);
    void SetChecksState(bool on);
    void Release();

    size_t Size() const { return effects.size(); }
    HostRenderer& At(size_t i) { return *effects[i]; }
    const HostRenderer& At(size_t i) const { return *effects[i]; }
    HostRenderer& First() { return *effects.front(); }
    HostRenderer& Last() { return *effects.back(); }
    const HostRenderer& Last() const { return *effects.back(); }
    // The effect the last failed call was about, or -1.
    int FailedAt() const { return failedAt; }
    // The size of the picture the first effect reads (for a mixer's second input).
    const ffgl::FFGLTextureStruct& InputRecord() const { return effects.front()->InputRecord(); }
    // Which effects changed GL state in the last frame, with the differences; empty when none did.
    std::string LastStateDiff() const;
    // Every effect's status line, joined.
    std::string StatusText() const;

private:
    bool TakesSecondInput(size_t i) const;
    bool HandOn(size_t i, std::string* error);
    bool FailIn(size_t i, std::string* error);

    std::vector<PluginLibrary*> libraries;
    std::vector<std::unique_ptr<HostRenderer>> effects;
    std::vector<std::string> names;
    int failedAt = -1;
};
