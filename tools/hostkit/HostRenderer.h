#pragma once

#include "ffgl/FFGLAbi.h"
#include "hostkit/HostTimeline.h"
#include "hostkit/Image.h"
#include "hostkit/ParamTable.h"

#include <GL/glew.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

class PluginLibrary;

// The host's side of one plugin instance on the current GL context: its input textures
// (premultiplied, optionally padded so HardwareWidth/Height exceed Width/Height), an output
// framebuffer, and the per-frame call sequence (parameters, buffers, beat, time, bind, viewport,
// clear, process, then the plugin's parameter events).
// Inputs: none for a generator, input 0 for an effect, 0 (destination) and 1 (source) for a mixer.
// It restores no GL state around the plugin, so callers can inspect what the plugin left behind.
// Release() with the creating context current; the destructor releases only if that context is
// still current and otherwise leaks rather than call GL on the wrong context.
class HostRenderer {
public:
    static constexpr int kMaxInputs = 4;

    explicit HostRenderer(PluginLibrary& library);
    ~HostRenderer();
    HostRenderer(HostRenderer&& other) noexcept;
    HostRenderer& operator=(HostRenderer&& other) noexcept;
    HostRenderer(const HostRenderer&) = delete;
    HostRenderer& operator=(const HostRenderer&) = delete;

    // Pad colour of the texels outside the picture (straight RGBA8); set before Create/SetInput.
    void SetPadColour(std::array<std::uint8_t, 4> rgba) { options.padColour = rgba; }
    // Uploads input 0 and instantiates the plugin with viewport {0, 0, outputWidth, outputHeight}.
    // input is straight RGBA8, rows top to bottom; an empty input uploads nothing (generators).
    // The plugin applies its own defaults; the instance's parameter table is read here.
    bool Create(const Image& input, int outputWidth, int outputHeight, std::string* error, int padTexels = 0);
    // Replaces an input picture; the texture is reallocated when the size changes. Giving input 1
    // of a mixer makes the frame record carry two inputs.
    bool SetInput(const Image& input, std::string* error) { return SetInput(0, input, error); }
    // knownOpaque: the caller knows every alpha is 255, which spares the look at the alpha.
    bool SetInput(int slot, const Image& input, std::string* error, bool knownOpaque = false);
    // Hands a texture another renderer owns to the plugin as an input (premultiplied RGBA, rows
    // bottom to top), as a host layer passes the effect before it: nothing is read back or copied.
    // The texture stays its owner's; call again after the owner reallocates it.
    bool SetInputTexture(int slot, GLuint texture, int width, int height, std::string* error);
    // Resizes the output framebuffer and tells the plugin (code 23).
    bool Resize(int outputWidth, int outputHeight, std::string* error);

    // Queued and sent before the next process call, and only if it differs from what was last sent.
    // An event parameter is a button: a request of 1 presses it for one frame (1, then 0 on the next
    // frame) when the previous request was 0; a held one stays down until it is let go.
    void SetParameter(ffgl::FFUInt32 index, float value);
    void SetParameterText(ffgl::FFUInt32 index, const std::string& text);
    // Buffer parameters: every element written with code 37 (missing ones as 0) when the data changes.
    void SetBuffer(ffgl::FFUInt32 index, std::vector<float> elements);
    void Apply(const ParamAssignment& assignment);
    void SetEventHeld(ffgl::FFUInt32 index, bool held);
    // Sent with code 40 before the next frame; audio-reactive plugins read their buffers with it.
    void SetSampleRate(ffgl::FFUInt32 rate) { pendingSampleRate = rate; }

    // Hosts may skip these; the plugin must then fall back to its own defaults.
    void SetSendsTime(bool on) { options.sendTime = on; }
    void SetSendsBeatInfo(bool on) { options.sendBeat = on; }
    void SetClearsBeforeProcess(bool on) { options.clearTarget = on; }
    // Captures the GL state right before and after each process call and keeps the difference,
    // which a well-behaved plugin leaves empty.
    void SetChecksState(bool on) { options.checkState = on; }
    const std::string& LastStateDiff() const { return lastStateDiff; }
    // Inputs in the frame record, at most as many as are uploaded: lower it to test refusals.
    void SetInputCount(int count);
    int InputCount() const { return inputCount; }

    // One frame: changed parameters (8, 37), sample rate (40), beat (38), time (20, if the plugin
    // asked for it), bind the output framebuffer, viewport, clear to transparent black, process
    // (17), then parameter events (46) and what they name read again.
    bool RenderFrame(const FrameClock& clock, std::string* error);

    // The instance's parameters, kept current from its parameter events.
    const ParamTable& Params() const { return params; }
    const std::vector<ffgl::ParamEventStruct>& LastEvents() const { return lastEvents; }
    // "Amount (Hard) 0.5  Detail 0.3": the visible parameters that moved during the run (animated
    // by the host or changed by the plugin) with their display names and display texts (code 7).
    std::string StatusText(size_t maxEntries = 4) const;

    // The output as GL holds it: premultiplied, rows bottom to top.
    Image ReadBack() const;
    // Premultiplied, rows top to bottom.
    Image ReadBackUpright() const;

    void Release();

    bool IsCreated() const { return instance != nullptr; }
    ffgl::FFInstanceID Instance() const { return instance; }
    GLuint InputTexture(int slot = 0) const { return ValidSlot(slot) ? inputs[slot].texture : 0; }
    GLuint OutputTexture() const { return outputTexture; }
    GLuint OutputFramebuffer() const { return outputFramebuffer; }
    int OutputWidth() const { return outWidth; }
    int OutputHeight() const { return outHeight; }
    const ffgl::FFGLTextureStruct& InputRecord(int slot = 0) const { return inputs[ValidSlot(slot) ? slot : 0].record; }
    // The frame record of the last process call: valid as long as the renderer is.
    ffgl::ProcessOpenGLStruct& FrameRecord();
    bool PluginWantsTime() const { return wantsTime; }
    int FramesRendered() const { return framesRendered; }

private:
    struct InputSlot {
        GLuint texture = 0;
        ffgl::FFGLTextureStruct record{};
        bool borrowed = false;  // another renderer's output: never written or deleted here
    };
    struct Options {
        std::array<std::uint8_t, 4> padColour{255, 0, 255, 255};
        bool sendTime = true;
        bool sendBeat = true;
        bool clearTarget = true;
        bool checkState = false;
    };
    // Everything sent to the instance, so that only changes go out.
    struct SentState {
        std::map<ffgl::FFUInt32, float> pendingValues;
        std::map<ffgl::FFUInt32, float> sentValues;
        std::map<ffgl::FFUInt32, std::string> pendingTexts;
        std::map<ffgl::FFUInt32, std::string> sentTexts;
        std::map<ffgl::FFUInt32, std::vector<float>> pendingBuffers;
        std::map<ffgl::FFUInt32, std::vector<float>> sentBuffers;
        std::map<ffgl::FFUInt32, bool> eventRequested;  // the last request per event, for press edges
        std::set<ffgl::FFUInt32> eventsHeld;
        std::set<ffgl::FFUInt32> eventsDown;            // sent as 1 and not yet released
        std::set<ffgl::FFUInt32> watched;               // shown by StatusText
        ffgl::FFUInt32 sentSampleRate = 0;
    };

    static bool ValidSlot(int slot) { return slot >= 0 && slot < kMaxInputs; }
    bool UploadInput(int slot, const Image& input, std::string* error, bool knownOpaque = false);
    bool CreateOutput(int width, int height, std::string* error);
    bool SendParameters(std::string* error);
    bool SendEvents(std::string* error);
    bool SendValue(ffgl::FFUInt32 index, float value, std::string* error);
    void ReadParameterEvents();
    void DeleteGLObjects();
    void ReleaseOrLeak();
    void MoveFrom(HostRenderer& other);

    PluginLibrary* library = nullptr;
    void* glContext = nullptr;  // the GL context current at Create
    ffgl::FFInstanceID instance = nullptr;
    std::array<InputSlot, kMaxInputs> inputs{};
    std::array<ffgl::FFGLTextureStruct*, kMaxInputs> inputList{};
    int uploadedInputs = 0;  // slots 0..uploadedInputs-1 hold a texture
    int inputCount = 0;
    int maxPluginInputs = 1;
    GLuint outputTexture = 0;
    GLuint outputFramebuffer = 0;
    int outWidth = 0;
    int outHeight = 0;
    int pad = 0;
    Options options;
    ffgl::ProcessOpenGLStruct frameRecord{};
    bool wantsTime = false;
    std::string lastStateDiff;
    int framesRendered = 0;
    ffgl::FFUInt32 pendingSampleRate = 0;
    SentState sent;
    ParamTable params;
    std::vector<ffgl::ParamEventStruct> lastEvents;
    // Reused by every upload so a frame allocates nothing; scratch, so moves leave it behind.
    std::vector<std::uint8_t> uploadScratch;
};
