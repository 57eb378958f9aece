#include "hostkit/HostRenderer.h"

#include "hostkit/AsyncReadback.h"
#include "hostkit/GLStateSnapshot.h"
#include "hostkit/ParamTable.h"
#include "hostkit/PluginLibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <EGL/egl.h>
#endif

#include <cstdio>
#include <utility>
#include <vector>

using namespace ffgl;

namespace {

void* CurrentGLContext() {
#ifdef _WIN32
    return wglGetCurrentContext();
#else
    return eglGetCurrentContext();
#endif
}

// Larger than any output a host would hand a plugin; guards the allocations against typos.
constexpr int kMaxSide = 16384;

bool CheckGL(const char* what, std::string* error) {
    const GLenum code = glGetError();
    if (code == GL_NO_ERROR) return true;
    while (glGetError() != GL_NO_ERROR) {
    }
    if (error) {
        char buf[128];
        std::snprintf(buf, sizeof(buf), "%s failed (GL error 0x%04X)", what, code);
        *error = buf;
    }
    return false;
}

// Texture setup goes through unit 0; the caller's active unit and its binding there come back after.
class ScopedUnitZero {
public:
    ScopedUnitZero() {
        glGetIntegerv(GL_ACTIVE_TEXTURE, &previousUnit);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    }
    ~ScopedUnitZero() {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
        glActiveTexture(static_cast<GLenum>(previousUnit));
    }
    ScopedUnitZero(const ScopedUnitZero&) = delete;
    ScopedUnitZero& operator=(const ScopedUnitZero&) = delete;

private:
    GLint previousUnit = GL_TEXTURE0;
    GLint previousTexture = 0;
};

}  // namespace

HostRenderer::HostRenderer(PluginLibrary& lib) : library(&lib) {}

HostRenderer::~HostRenderer() {
    ReleaseOrLeak();
}

void HostRenderer::ReleaseOrLeak() {
    if (!instance && !inputTexture && !outputTexture && !outputFramebuffer) return;
    if (glContext && CurrentGLContext() == glContext) {
        Release();
        return;
    }
    std::fprintf(stderr, "HostRenderer: released without its GL context current; instance and GL objects leaked\n");
    instance = nullptr;
    inputTexture = outputTexture = outputFramebuffer = 0;
}

HostRenderer::HostRenderer(HostRenderer&& other) noexcept
    : library(other.library),
      glContext(std::exchange(other.glContext, nullptr)),
      instance(std::exchange(other.instance, nullptr)),
      inputTexture(std::exchange(other.inputTexture, 0u)),
      outputTexture(std::exchange(other.outputTexture, 0u)),
      outputFramebuffer(std::exchange(other.outputFramebuffer, 0u)),
      outWidth(other.outWidth),
      outHeight(other.outHeight),
      pad(other.pad),
      padColour(other.padColour),
      inputRecord(other.inputRecord),
      wantsTime(other.wantsTime),
      sendTime(other.sendTime),
      sendBeat(other.sendBeat),
      clearTarget(other.clearTarget),
      inputCount(other.inputCount),
      checkState(other.checkState),
      lastStateDiff(std::move(other.lastStateDiff)),
      framesRendered(other.framesRendered),
      pendingValues(std::move(other.pendingValues)),
      sentValues(std::move(other.sentValues)),
      pendingTexts(std::move(other.pendingTexts)),
      sentTexts(std::move(other.sentTexts)) {}

HostRenderer& HostRenderer::operator=(HostRenderer&& other) noexcept {
    if (this != &other) {
        ReleaseOrLeak();
        library = other.library;
        glContext = std::exchange(other.glContext, nullptr);
        instance = std::exchange(other.instance, nullptr);
        inputTexture = std::exchange(other.inputTexture, 0u);
        outputTexture = std::exchange(other.outputTexture, 0u);
        outputFramebuffer = std::exchange(other.outputFramebuffer, 0u);
        outWidth = other.outWidth;
        outHeight = other.outHeight;
        pad = other.pad;
        padColour = other.padColour;
        inputRecord = other.inputRecord;
        wantsTime = other.wantsTime;
        sendTime = other.sendTime;
        sendBeat = other.sendBeat;
        clearTarget = other.clearTarget;
        inputCount = other.inputCount;
        checkState = other.checkState;
        lastStateDiff = std::move(other.lastStateDiff);
        framesRendered = other.framesRendered;
        pendingValues = std::move(other.pendingValues);
        sentValues = std::move(other.sentValues);
        pendingTexts = std::move(other.pendingTexts);
        sentTexts = std::move(other.sentTexts);
    }
    return *this;
}

bool HostRenderer::Create(const Image& input, int outputWidth, int outputHeight, std::string* error, int padTexels) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        DeleteGLObjects();
        return false;
    };
    if (instance || inputTexture || outputTexture || outputFramebuffer) Release();
    glContext = CurrentGLContext();
    if (!glContext) return fail("no GL context is current");
    if (!library || !library->IsLoaded()) return fail("no plugin loaded");
    if (padTexels < 0 || padTexels > 4096) return fail("padding must be between 0 and 4096 texels");
    pad = padTexels;

    // Errors left by earlier code must not be blamed on our setup.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!UploadInput(input, error)) return fail(error ? *error : "input upload failed");
    if (!CreateOutput(outputWidth, outputHeight, error)) return fail(error ? *error : "output creation failed");

    wantsTime = library->Capability(FF_CAP_SET_TIME) == FF_SUPPORTED;
    inputCount = library->Capability(FF_CAP_MAXIMUM_INPUT_FRAMES) == 0 ? 0 : 1;
    FFGLViewportStruct viewport{0, 0, static_cast<FFUInt32>(outWidth), static_cast<FFUInt32>(outHeight)};
    instance = library->InstantiateGL(viewport);
    if (!instance) return fail("the plugin failed to instantiate (code 18) on a " + std::to_string(outWidth) + "x" +
                               std::to_string(outHeight) + " viewport");
    framesRendered = 0;
    sentValues.clear();
    sentTexts.clear();
    return true;
}

bool HostRenderer::UploadInput(const Image& input, std::string* error) {
    if (input.Empty() || input.Width() > kMaxSide || input.Height() > kMaxSide) {
        if (error) *error = "input image must be between 1x1 and " + std::to_string(kMaxSide) + " on each side";
        return false;
    }
    const int w = input.Width();
    const int h = input.Height();
    const int hw = w + pad;
    const int hh = h + pad;

    // GL rows run bottom to top: the picture's last row goes first, the pad sits above and to the right.
    std::vector<std::uint8_t>& texels = uploadScratch;
    texels.resize(static_cast<size_t>(hw) * hh * 4);
    std::uint8_t padTexel[4];
    for (int c = 0; c < 3; ++c) padTexel[c] = Image::PremultiplyChannel(padColour[c], padColour[3]);
    padTexel[3] = padColour[3];
    PremultiplyFlipInto(input, padTexel, texels.data(), hw, hh);

    GLint previousUnpack = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &previousUnpack);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    const ScopedUnitZero unitZero;
    const bool reuse = inputTexture && static_cast<int>(inputRecord.HardwareWidth) == hw &&
                       static_cast<int>(inputRecord.HardwareHeight) == hh;
    if (!inputTexture) glGenTextures(1, &inputTexture);
    glBindTexture(GL_TEXTURE_2D, inputTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (reuse) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, hw, hh, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, hw, hh, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(previousUnpack));
    if (!CheckGL("uploading the input texture", error)) return false;

    inputRecord.Width = static_cast<FFUInt32>(w);
    inputRecord.Height = static_cast<FFUInt32>(h);
    inputRecord.HardwareWidth = static_cast<FFUInt32>(hw);
    inputRecord.HardwareHeight = static_cast<FFUInt32>(hh);
    inputRecord.Handle = inputTexture;
    return true;
}

bool HostRenderer::CreateOutput(int width, int height, std::string* error) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        if (error) *error = "output size must be between 1x1 and " + std::to_string(kMaxSide) + " on each side";
        return false;
    }
    GLint previousDraw = 0, previousRead = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);

    if (!outputTexture) glGenTextures(1, &outputTexture);
    {
        const ScopedUnitZero unitZero;
        glBindTexture(GL_TEXTURE_2D, outputTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    if (!outputFramebuffer) glGenFramebuffers(1, &outputFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, outputFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, outputTexture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    if (!CheckGL("creating the output framebuffer", error)) return false;
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        if (error) {
            char buf[96];
            std::snprintf(buf, sizeof(buf), "output framebuffer incomplete (status 0x%04X)", status);
            *error = buf;
        }
        return false;
    }
    outWidth = width;
    outHeight = height;
    return true;
}

bool HostRenderer::SetInput(const Image& input, std::string* error) {
    if (!instance) {
        if (error) *error = "renderer not created";
        return false;
    }
    return UploadInput(input, error);
}

bool HostRenderer::Resize(int width, int height, std::string* error) {
    if (!instance) {
        if (error) *error = "renderer not created";
        return false;
    }
    if (!CreateOutput(width, height, error)) return false;
    FFGLViewportStruct viewport{0, 0, static_cast<FFUInt32>(width), static_cast<FFUInt32>(height)};
    if (!library->Resize(instance, viewport)) {
        if (error) *error = "the plugin refused the resize (code 23)";
        return false;
    }
    return true;
}

void HostRenderer::SetParameter(FFUInt32 index, float value) {
    pendingValues[index] = value;
}

void HostRenderer::SetParameterText(FFUInt32 index, const std::string& text) {
    pendingTexts[index] = text;
}

void HostRenderer::Apply(const ParamAssignment& assignment) {
    if (assignment.isText)
        SetParameterText(assignment.index, assignment.text);
    else
        SetParameter(assignment.index, assignment.value);
}

bool HostRenderer::SendParameters(std::string* error) {
    for (const auto& [index, value] : pendingValues) {
        const auto sent = sentValues.find(index);
        if (sent != sentValues.end() && sent->second == value) continue;
        if (!library->SetParameter(instance, index, value)) {
            if (error) *error = "the plugin refused the value " + std::to_string(value) + " for parameter " +
                                std::to_string(index) + " (code 8)";
            return false;
        }
        sentValues[index] = value;
    }
    pendingValues.clear();
    for (const auto& [index, text] : pendingTexts) {
        const auto sent = sentTexts.find(index);
        if (sent != sentTexts.end() && sent->second == text) continue;
        if (!library->SetParameterText(instance, index, text)) {
            if (error) *error = "the plugin refused the text for parameter " + std::to_string(index) + " (code 8)";
            return false;
        }
        sentTexts[index] = text;
    }
    pendingTexts.clear();
    return true;
}

ProcessOpenGLStruct& HostRenderer::FrameRecord() {
    // Rebuilt on every use: the record points into this object, which may have moved.
    inputList[0] = &inputRecord;
    frameRecord.numInputTextures = static_cast<FFUInt32>(inputCount);
    frameRecord.inputTextures = inputCount ? inputList : nullptr;
    frameRecord.HostFBO = outputFramebuffer;
    return frameRecord;
}

bool HostRenderer::RenderFrame(const FrameClock& clock, std::string* error) {
    if (!instance) {
        if (error) *error = "renderer not created";
        return false;
    }
    if (!SendParameters(error)) return false;
    if (sendBeat && !library->SetBeatInfo(instance, clock.bpm, clock.barPhase)) {
        if (error) *error = "the plugin refused beat info (code 38)";
        return false;
    }
    if (sendTime && wantsTime && !library->SetTime(instance, clock.time)) {
        if (error) *error = "the plugin refused the host time (code 20)";
        return false;
    }

    glBindFramebuffer(GL_FRAMEBUFFER, outputFramebuffer);
    glViewport(0, 0, outWidth, outHeight);
    if (clearTarget) {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    lastStateDiff.clear();
    GLStateSnapshot before;
    if (checkState) before = GLStateSnapshot::Capture();
    const bool processed = library->ProcessOpenGL(instance, FrameRecord());
    if (checkState) lastStateDiff = before.Diff(GLStateSnapshot::Capture());
    if (!processed) {
        if (error) *error = "the plugin's process call (code 17) failed on frame " + std::to_string(framesRendered);
        return false;
    }
    ++framesRendered;
    return true;
}

Image HostRenderer::ReadBack() const {
    Image out(outWidth, outHeight);
    if (!outputFramebuffer || out.Empty()) return out;
    GLint previousRead = 0, previousPack = 0, previousAlignment = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previousPack);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, outputFramebuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, outWidth, outHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.Data());
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousPack));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    return out;
}

Image HostRenderer::ReadBackUpright() const {
    Image out = ReadBack();
    out.FlipRows();
    return out;
}

void HostRenderer::Release() {
    if (instance) {
        library->DeinstantiateGL(instance);
        instance = nullptr;
    }
    DeleteGLObjects();
    glContext = nullptr;
}

void HostRenderer::DeleteGLObjects() {
    if (outputFramebuffer) glDeleteFramebuffers(1, &outputFramebuffer);
    outputFramebuffer = 0;
    if (outputTexture) glDeleteTextures(1, &outputTexture);
    if (inputTexture) glDeleteTextures(1, &inputTexture);
    outputTexture = 0;
    inputTexture = 0;
    inputRecord = FFGLTextureStruct{};
}
