// In-process host for the memory and brand tests: an effect of the family that enables facilities
// before composing, driven frame by frame into a float framebuffer whose viewport the test chooses.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "fx/FXBase.h"

namespace fxtest {

// The effect source is given whole; setup runs before ComposeEffect (EnableState, brandOverlay, ...).
// The probes read raw values back through the main pass, so the final premultiplied guard is left out.
class MemoryProbe : public FXBase {
public:
    using Setup = std::function<void(MemoryProbe&)>;
    MemoryProbe(const std::string& source, const Setup& setup) {
        AddParam(ffglqs::ParamRange::Create("Amount", 0.5f, {0.0f, 1.0f}));
        if (setup) setup(*this);
        ComposeEffect("#define FX_RAW_OUTPUT 1\n" + source, false, 0, 2);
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

class MemoryHost {
public:
    MemoryHost(FXBase& fx, int width, int height) : effect(fx), w(width), h(height) {}
    ~MemoryHost() { Release(); }

    bool Init(int inW, int inH) {
        inputW = inW;
        inputH = inH;
        std::vector<unsigned char> texels(static_cast<size_t>(inW * inH * 4), 0);
        input = MakeTexture8(inW, inH, texels);
        record = {static_cast<ffgl::FFUInt32>(inW), static_cast<ffgl::FFUInt32>(inH),
                  static_cast<ffgl::FFUInt32>(inW), static_cast<ffgl::FFUInt32>(inH), input};
        if (!Resize(w, h)) return false;
        const ffgl::FFGLViewportStruct viewport{0, 0, static_cast<ffgl::FFUInt32>(w), static_cast<ffgl::FFUInt32>(h)};
        initialised = effect.InitGL(&viewport) == ffgl::FF_SUCCESS;
        return initialised;
    }
    // A new output size: the GL viewport of the following frames.
    bool Resize(int width, int height) {
        w = width;
        h = height;
        output.Release();
        return output.Create(static_cast<unsigned>(w), static_cast<unsigned>(h), GL_RGBA32F);
    }
    void Fill(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
        std::vector<unsigned char> texels;
        for (int i = 0; i < inputW * inputH; ++i) texels.insert(texels.end(), {r, g, b, a});
        glBindTexture(GL_TEXTURE_2D, input);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, inputW, inputH, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    ffgl::FFUInt32 Frame(double hostTime) {
        effect.SetTime(hostTime);
        effect.SetBeatInfo(120.0f, 0.0f);
        glBindFramebuffer(GL_FRAMEBUFFER, output.Framebuffer());
        glViewport(0, 0, w, h);
        ffgl::FFGLTextureStruct* inputs[] = {&record};
        ffgl::ProcessOpenGLStruct frame{1, inputs, output.Framebuffer()};
        const ffgl::FFUInt32 status = effect.ProcessOpenGL(&frame);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return status;
    }
    Rgba Pixel(int x, int y) const { return ReadTarget(output)[static_cast<size_t>(y * w + x)]; }
    std::vector<Rgba> Pixels() const { return ReadTarget(output); }
    void Release() {
        if (initialised) effect.DeInitGL();
        initialised = false;
        output.Release();
        if (input) DeleteTexture(input);
        input = 0;
    }

private:
    FXBase& effect;
    int w, h;
    int inputW = 0, inputH = 0;
    GLuint input = 0;
    ffgl::FFGLTextureStruct record{};
    fxgl::RenderTarget output;
    bool initialised = false;
};

}  // namespace fxtest
