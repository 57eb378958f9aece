// The instance as the dispatcher sees it: host-held state (viewport, time, beat) and the calls
// that reach an instance. Parameter answers and GL work come from the quick-start layer above it.
#pragma once

#include <memory>
#include <string>

#include "ffgl/FFGLAbi.h"
#include "ffgl/ParamEvents.h"
#include "ffgl/Params.h"

class CFFGLPlugin {
public:
    CFFGLPlugin(int minInputs, int maxInputs) : minInputCount(minInputs), maxInputCount(maxInputs) {}
    virtual ~CFFGLPlugin() = default;
    CFFGLPlugin(const CFFGLPlugin&) = delete;
    CFFGLPlugin& operator=(const CFFGLPlugin&) = delete;

    // GL life of the instance; called with the host's context current.
    virtual ffgl::FFUInt32 InitGL(const ffgl::FFGLViewportStruct* viewport) = 0;
    virtual ffgl::FFUInt32 DeInitGL() = 0;
    virtual ffgl::FFUInt32 ProcessOpenGL(ffgl::ProcessOpenGLStruct* frame) = 0;

    // Parameters, addressed by index.
    virtual unsigned GetNumParams() const = 0;
    virtual std::shared_ptr<ffglqs::Param> GetParamAt(unsigned index) const = 0;

    void SetTime(double seconds) { hostTime = seconds; }
    void SetBeatInfo(float newBpm, float newBarPhase) {
        bpm = newBpm;
        barPhase = newBarPhase;
    }
    void SetHostInfo(const char* name, const char* version) {
        hostName = name ? name : "";
        hostVersion = version ? version : "";
    }
    void SetSampleRate(ffgl::FFUInt32 rate) { sampleRate = rate; }
    void Resize(const ffgl::FFGLViewportStruct& viewport) { currentViewport = viewport; }

    virtual void Connect() { connected = true; }
    virtual void Disconnect() { connected = false; }
    bool IsConnected() const { return connected; }

    int GetMinInputs() const { return minInputCount; }
    int GetMaxInputs() const { return maxInputCount; }

    // What the plugin changed on its own since the host last asked (code 46).
    ffglqs::ParamEventQueue& ParamEvents() { return paramEvents; }

protected:
    ffgl::FFGLViewportStruct currentViewport{0, 0, 0, 0};
    double hostTime = 0.0;
    float bpm = 120.0f;
    float barPhase = 0.0f;
    std::string hostName;
    std::string hostVersion;
    ffgl::FFUInt32 sampleRate = 0;
    bool connected = false;

private:
    ffglqs::ParamEventQueue paramEvents;
    int minInputCount;
    int maxInputCount;
};
