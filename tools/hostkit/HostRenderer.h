#pragma once

#include "ffgl/FFGLAbi.h"
#include "hostkit/HostTimeline.h"
#include "hostkit/Image.h"

#include <GL/glew.h>

#include <array>
#include <map>
#include <string>
#include <vector>

class PluginLibrary;
struct ParamAssignment;

// The host's side of one plugin instance on the current GL context: an input texture (premultiplied,
// optionally padded so HardwareWidth/Height exceed Width/Height), an output framebuffer, and the
// per-frame call sequence (parameters, beat, time, bind, viewport, clear, process).
// It restores no GL state around the plugin, so callers can inspect what the plugin left behind.
// Release() with the creating context current; the destructor releases only if that context is
// still current and otherwise leaks rather than call GL on the wrong context.
class HostRenderer {
public:
    explicit HostRenderer(PluginLibrary& library);
    ~HostRenderer();
    HostRenderer(HostRenderer&& other) noexcept;
    HostRenderer& operator=(HostRenderer&& other) noexcept;
    HostRenderer(const HostRenderer&) = delete;
    HostRenderer& operator=(const HostRenderer&) = delete;

    // Pad colour of the texels outside the picture (straight RGBA8); set before Create/SetInput.
    void SetPadColour(std::array<std::uint8_t, 4> rgba) { padColour = rgba; }
    // Uploads the input and instantiates the plugin with viewport {0, 0, outputWidth, outputHeight}.
    // input is straight RGBA8, rows top to bottom. The plugin applies its own defaults.
    bool Create(const Image& input, int outputWidth, int outputHeight, std::string* error, int padTexels = 0);
    // Replaces the input picture; the texture is reallocated when the size changes.
    bool SetInput(const Image& input, std::string* error);
    // Resizes the output framebuffer and tells the plugin (code 23).
    bool Resize(int outputWidth, int outputHeight, std::string* error);

    // Queued and sent before the next process call, and only if it differs from what was last sent.
    void SetParameter(ffgl::FFUInt32 index, float value);
    void SetParameterText(ffgl::FFUInt32 index, const std::string& text);
    void Apply(const ParamAssignment& assignment);

    // Hosts may skip these; the plugin must then fall back to its own defaults.
    void SetSendsTime(bool on) { sendTime = on; }
    void SetSendsBeatInfo(bool on) { sendBeat = on; }
    void SetClearsBeforeProcess(bool on) { clearTarget = on; }
    // Captures the GL state right before and after each process call and keeps the difference,
    // which a well-behaved plugin leaves empty.
    void SetChecksState(bool on) { checkState = on; }
    const std::string& LastStateDiff() const { return lastStateDiff; }
    // Inputs in the frame record: 1 by default, 0 for plugins that take none (or to test refusals).
    void SetInputCount(int count) { inputCount = count > 0 ? 1 : 0; }

    // One frame: changed parameters (8), beat (38), time (20, if the plugin asked for it), bind the
    // output framebuffer, viewport, clear to transparent black, process (17).
    bool RenderFrame(const FrameClock& clock, std::string* error);

    // The output as GL holds it: premultiplied, rows bottom to top.
    Image ReadBack() const;
    // Premultiplied, rows top to bottom.
    Image ReadBackUpright() const;

    void Release();

    bool IsCreated() const { return instance != nullptr; }
    ffgl::FFInstanceID Instance() const { return instance; }
    GLuint InputTexture() const { return inputTexture; }
    GLuint OutputTexture() const { return outputTexture; }
    GLuint OutputFramebuffer() const { return outputFramebuffer; }
    int OutputWidth() const { return outWidth; }
    int OutputHeight() const { return outHeight; }
    const ffgl::FFGLTextureStruct& InputRecord() const { return inputRecord; }
    // The frame record of the last process call: valid as long as the renderer is.
    ffgl::ProcessOpenGLStruct& FrameRecord();
    bool PluginWantsTime() const { return wantsTime; }
    int FramesRendered() const { return framesRendered; }

private:
    bool UploadInput(const Image& input, std::string* error);
    bool CreateOutput(int width, int height, std::string* error);
    bool SendParameters(std::string* error);
    void DeleteGLObjects();
    void ReleaseOrLeak();

    PluginLibrary* library = nullptr;
    void* glContext = nullptr;  // the EGL context current at Create
    ffgl::FFInstanceID instance = nullptr;
    GLuint inputTexture = 0;
    GLuint outputTexture = 0;
    GLuint outputFramebuffer = 0;
    int outWidth = 0;
    int outHeight = 0;
    int pad = 0;
    std::array<std::uint8_t, 4> padColour{255, 0, 255, 255};
    ffgl::FFGLTextureStruct inputRecord{};
    ffgl::FFGLTextureStruct* inputList[1] = {nullptr};
    ffgl::ProcessOpenGLStruct frameRecord{};
    bool wantsTime = false;
    bool sendTime = true;
    bool sendBeat = true;
    bool clearTarget = true;
    int inputCount = 1;
    bool checkState = false;
    std::string lastStateDiff;
    int framesRendered = 0;
    std::map<ffgl::FFUInt32, float> pendingValues;
    std::map<ffgl::FFUInt32, float> sentValues;
    std::map<ffgl::FFUInt32, std::string> pendingTexts;
    std::map<ffgl::FFUInt32, std::string> sentTexts;
    // Reused by every upload so a frame allocates nothing; scratch, so moves leave it behind.
    std::vector<std::uint8_t> uploadScratch;
};
