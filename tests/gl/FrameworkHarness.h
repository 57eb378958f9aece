// In-process host for framework tests: small effects of the family that write the values they are
// given, driven frame by frame into a float "host framebuffer" so results can be read back exactly.
#pragma once

#include <string>
#include <vector>

#include "FrameworkAccess.h"
#include "GLTestSupport.h"
#include "fx/FXBase.h"
#include "hostkit/Image.h"
#include "hostkit/GLStateSnapshot.h"

namespace fxtest {

// Probes write raw values, not colour: appended to a probe's source, this passes them through the
// main wrapper's final premultiplied guard, which comes after the effect's text. The effect's own
// calls of safePM, earlier in the text, stay the library's.
inline const std::string kRawOutput = "\n#define safePM(c) (c)\n";

// An effect of the family that shows a framework value instead of a picture.
class ProbeEffect : public FrameworkAccess {
public:
    explicit ProbeEffect(const std::string& body, int maskPreset = 0) {
        AddParam(ffglqs::ParamRange::Create("Amount", 0.5f, {0.0f, 1.0f}));
        fx::ComposeOptions options;
        options.with3D = true;
        options.maskPreset = maskPreset;
        ComposeEffect("void main() {\n    vec2 uv = i_uv / maxUV;\n" + body + "}\n" + kRawOutput, options);
    }
    void Set(const char* name, float value) { GetParam(name)->SetValue(value); }
    using FXBase::Render;
};

// Host side of the in-process tests: an input picture (optionally inside a larger allocated
// texture, as hosts with power-of-two textures give it) and a float output target of the viewport size.
class InProcessHost {
public:
    InProcessHost(FXBase& fx, int width, int height) : effect(fx), w(width), h(height) {}
    ~InProcessHost() { Release(); }

    // rgba is inW x inH, bottom row first; the texture is hwW x hwH (0: the picture's size) and its
    // texels outside the picture are opaque magenta.
    bool Init(const std::vector<unsigned char>& inputRgba, int inW, int inH, int hwW = 0, int hwH = 0) {
        hwW = hwW > 0 ? hwW : inW;
        hwH = hwH > 0 ? hwH : inH;
        std::vector<unsigned char> texels;
        for (int i = 0; i < hwW * hwH; ++i) texels.insert(texels.end(), {255, 0, 255, 255});
        input = MakeTexture8(hwW, hwH, texels);
        record = {static_cast<ffgl::FFUInt32>(inW), static_cast<ffgl::FFUInt32>(inH),
                  static_cast<ffgl::FFUInt32>(hwW), static_cast<ffgl::FFUInt32>(hwH), input};
        SetInput(inputRgba);
        if (!output.Create(static_cast<unsigned>(w), static_cast<unsigned>(h), GL_RGBA32F)) return false;
        const ffgl::FFGLViewportStruct viewport{0, 0, static_cast<ffgl::FFUInt32>(w), static_cast<ffgl::FFUInt32>(h)};
        // The shader clock follows the frames' host time, so that what a test reads back never
        // depends on how long the machine took; a test of the clock itself sets it otherwise.
        effect.SetFollowsHostTime(true);
        initialised = effect.InitGL(&viewport) == ffgl::FF_SUCCESS;
        return initialised;
    }
    // Replaces the visible picture (same size as at Init).
    void SetInput(const std::vector<unsigned char>& inputRgba) {
        glBindTexture(GL_TEXTURE_2D, input);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(record.Width),
                        static_cast<GLsizei>(record.Height), GL_RGBA, GL_UNSIGNED_BYTE, inputRgba.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // A new output size: the GL viewport of the following frames.
    bool Resize(int width, int height) {
        w = width;
        h = height;
        output.Release();
        return output.Create(static_cast<unsigned>(w), static_cast<unsigned>(h), GL_RGBA32F);
    }
    ffgl::FFGLTextureStruct& Record() { return record; }
    // With stateDiff, the host's GL state before and after the call is compared and any difference
    // written there ("" when the call left the state alone).
    ffgl::FFUInt32 Frame(double hostTime, float barPhase = 0.0f, std::string* stateDiff = nullptr) {
        effect.SetTime(hostTime);
        effect.SetBeatInfo(120.0f, barPhase);
        BindOutput();
        ffgl::FFGLTextureStruct* inputs[] = {&record};
        ffgl::ProcessOpenGLStruct frame{1, inputs, output.Framebuffer()};
        const GLStateSnapshot before = stateDiff ? GLStateSnapshot::Capture() : GLStateSnapshot();
        const ffgl::FFUInt32 status = effect.ProcessOpenGL(&frame);
        if (stateDiff) *stateDiff = before.Diff(GLStateSnapshot::Capture());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return status;
    }
    // Binds the output as the host's framebuffer at the viewport, as a frame finds it.
    void BindOutput() {
        glBindFramebuffer(GL_FRAMEBUFFER, output.Framebuffer());
        glViewport(0, 0, w, h);
    }
    // Fills the whole output with one colour, so that a refused frame can be seen to draw nothing.
    void FillOutput(Rgba colour) {
        BindOutput();
        const GLfloat value[4] = {colour.r, colour.g, colour.b, colour.a};
        glClearBufferfv(GL_COLOR, 0, value);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    Rgba Pixel(int x, int y) const { return ReadTarget(output)[static_cast<size_t>(y * w + x)]; }
    std::vector<Rgba> Pixels() const { return ReadTarget(output); }
    int Width() const { return w; }
    int Height() const { return h; }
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
    GLuint input = 0;
    ffgl::FFGLTextureStruct record{};
    fxgl::RenderTarget output;
    bool initialised = false;
};

// One straight colour everywhere, as the bytes InProcessHost takes.
inline std::vector<unsigned char> Flat(int w, int h, unsigned char r, unsigned char g, unsigned char b,
                                       unsigned char a) {
    const Image picture = Image::Filled(w, h, r, g, b, a);
    return std::vector<unsigned char>(picture.Data(), picture.Data() + picture.ByteSize());
}

}  // namespace fxtest
