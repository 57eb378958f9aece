// In-process host for the memory and brand tests: an effect of the family that enables facilities
// before composing, driven frame by frame into a float framebuffer whose viewport the test chooses.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "FrameworkHarness.h"
#include "GLTestSupport.h"
#include "fx/FXBase.h"

namespace fxtest {

// The effect source is given whole; setup runs before ComposeEffect (EnableState, brandOverlay, ...).
// The probes read raw values back through the main pass (kRawOutput).
class MemoryProbe : public FrameworkAccess {
public:
    using Setup = std::function<void(MemoryProbe&)>;
    MemoryProbe(const std::string& source, const Setup& setup) {
        AddParam(ffglqs::ParamRange::Create("Amount", 0.5f, {0.0f, 1.0f}));
        if (setup) setup(*this);
        fx::ComposeOptions options;
        options.maskPreset = 2;
        ComposeEffect(source + kRawOutput, options);
    }
    using FXBase::EnableHistory;
    using FXBase::EnablePre;
    using FXBase::EnableState;
    void SetBrand(bool on) { brandOverlay = on; }
    void Set(const char* name, float value) { GetParam(name)->SetValue(value); }

    // Brand hooks forward to the test.
    std::function<void(GLuint)> onBrandUniforms;
    std::function<void()> onAfterBrand;

protected:
    void BrandUniforms(GLuint program) override {
        if (onBrandUniforms) onBrandUniforms(program);
    }
    void AfterBrand() override {
        if (onAfterBrand) onAfterBrand();
    }
};

// Starts from a transparent picture, which the tests fill with one colour.
class MemoryHost : public InProcessHost {
public:
    using InProcessHost::InProcessHost;
    bool Init(int inW, int inH) { return InProcessHost::Init(Flat(inW, inH, 0, 0, 0, 0), inW, inH); }
    void Fill(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
        SetInput(Flat(static_cast<int>(Record().Width), static_cast<int>(Record().Height), r, g, b, a));
    }
};

}  // namespace fxtest
