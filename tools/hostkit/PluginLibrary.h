#pragma once

#include "ffgl/FFGLAbi.h"

#include <optional>
#include <string>
#include <vector>

// Identity record of code 0, with the fixed-width fields turned into strings.
struct PluginIdentity {
    ffgl::FFUInt32 apiMajor = 0;
    ffgl::FFUInt32 apiMinor = 0;
    std::string uniqueId;
    std::string name;
    ffgl::FFUInt32 type = 0;
};

// Extended record of code 13.
struct PluginExtendedInfo {
    ffgl::FFUInt32 versionMajor = 0;
    ffgl::FFUInt32 versionMinor = 0;
    std::string description;
    std::string about;
};

// A plugin library loaded the way a Linux host loads one: dlopen, then plugMain (and the optional
// SetLogCallback) by name. Typed helpers wrap one plugMain call each and never throw.
// The library is not unloaded while an instance made through it is alive.
class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool Load(const std::string& path, std::string* error);
    bool IsLoaded() const { return plugMain != nullptr; }
    const std::string& Path() const { return path; }
    // Unloads unless instances are still alive; then the library stays mapped for good.
    void Unload();

    bool HasLogCallbackEntry() const { return setLogCallback != nullptr; }
    void SetLogCallback(ffgl::LogCallbackFunc callback) const;

    // Raw plugMain call; a library that is not loaded answers FF_FAIL.
    ffgl::FFMixed Call(ffgl::FFUInt32 code, ffgl::FFMixed input, ffgl::FFInstanceID instance = nullptr) const;
    ffgl::FFMixed CallValue(ffgl::FFUInt32 code, ffgl::FFUInt32 value, ffgl::FFInstanceID instance = nullptr) const;
    ffgl::FFMixed CallPointer(ffgl::FFUInt32 code, void* pointer, ffgl::FFInstanceID instance = nullptr) const;

    // A pointer result fails as NULL or as FF_FAIL zero-extended.
    static bool IsFailPointer(const void* pointer);
    static bool Succeeded(ffgl::FFMixed result) { return result.UIntValue == ffgl::FF_SUCCESS; }

    std::optional<PluginIdentity> Info() const;
    std::optional<PluginExtendedInfo> ExtendedInfo() const;
    bool InitialiseV2() const;
    bool Deinitialise() const;
    ffgl::FFUInt32 Capability(ffgl::FFUInt32 capability) const;

    std::optional<ffgl::FFUInt32> NumParameters() const;
    std::optional<std::string> ParameterName(ffgl::FFUInt32 index) const;
    std::optional<ffgl::FFUInt32> ParameterType(ffgl::FFUInt32 index) const;
    std::optional<float> ParameterDefault(ffgl::FFUInt32 index) const;
    std::optional<std::string> ParameterDefaultText(ffgl::FFUInt32 index) const;
    std::optional<ffgl::RangeStruct> ParameterRange(ffgl::FFUInt32 index) const;
    std::optional<std::string> ParameterGroup(ffgl::FFUInt32 index) const;
    std::optional<std::string> ParameterDisplayName(ffgl::FFInstanceID instance, ffgl::FFUInt32 index) const;
    std::optional<bool> ParameterVisible(ffgl::FFInstanceID instance, ffgl::FFUInt32 index) const;
    // Numeric display text is capped at 16 bytes: plugins may fill a 16-byte buffer without a terminator.
    std::optional<std::string> ParameterDisplay(ffgl::FFInstanceID instance, ffgl::FFUInt32 index,
                                                size_t maxBytes = 16) const;
    std::optional<float> ParameterValue(ffgl::FFInstanceID instance, ffgl::FFUInt32 index) const;
    bool SetParameter(ffgl::FFInstanceID instance, ffgl::FFUInt32 index, float value) const;
    bool SetParameterText(ffgl::FFInstanceID instance, ffgl::FFUInt32 index, const std::string& text) const;

    // Element calls answer for the prototype when instance is null.
    std::optional<ffgl::FFUInt32> NumParameterElements(ffgl::FFInstanceID instance, ffgl::FFUInt32 index) const;
    std::optional<std::string> ParameterElementName(ffgl::FFInstanceID instance, ffgl::FFUInt32 index,
                                                    ffgl::FFUInt32 element) const;
    std::optional<float> ParameterElementValue(ffgl::FFInstanceID instance, ffgl::FFUInt32 index,
                                               ffgl::FFUInt32 element) const;

    // Meaning of a buffer parameter's elements (code 32): FF_USAGE_STANDARD or FF_USAGE_FFT.
    std::optional<ffgl::FFUInt32> ParameterUsage(ffgl::FFUInt32 index) const;
    // Option separators (codes 47, 48): the element index each separator is drawn before.
    std::vector<ffgl::FFUInt32> ParameterSeparators(ffgl::FFUInt32 index) const;
    // One element of a buffer parameter (code 37).
    bool SetParameterElement(ffgl::FFInstanceID instance, ffgl::FFUInt32 index, ffgl::FFUInt32 element,
                             float value) const;
    // Pending parameter events (code 46, count then fetch); nullopt when the plugin refuses the call.
    std::optional<std::vector<ffgl::ParamEventStruct>> ParameterEvents(ffgl::FFInstanceID instance) const;
    bool SetSampleRate(ffgl::FFInstanceID instance, ffgl::FFUInt32 rate) const;

    // GL calls: the host's context must be current.
    ffgl::FFInstanceID InstantiateGL(const ffgl::FFGLViewportStruct& viewport);
    bool DeinstantiateGL(ffgl::FFInstanceID instance);
    bool ProcessOpenGL(ffgl::FFInstanceID instance, ffgl::ProcessOpenGLStruct& frame) const;
    bool Resize(ffgl::FFInstanceID instance, const ffgl::FFGLViewportStruct& viewport) const;

    bool SetTime(ffgl::FFInstanceID instance, double seconds) const;
    bool SetBeatInfo(ffgl::FFInstanceID instance, float bpm, float barPhase) const;
    bool SetHostInfo(ffgl::FFInstanceID instance, const char* name, const char* version) const;
    bool Connect(ffgl::FFInstanceID instance) const;
    bool Disconnect(ffgl::FFInstanceID instance) const;
    std::optional<bool> InputInUse(ffgl::FFInstanceID instance, ffgl::FFUInt32 input) const;

    int LiveInstances() const { return liveInstances; }

private:
    std::optional<std::string> StringResult(ffgl::FFMixed result, size_t maxBytes) const;
    std::optional<std::string> StringStructCall(ffgl::FFUInt32 code, ffgl::FFInstanceID instance,
                                                ffgl::FFUInt32 index) const;

    std::string path;
    void* handle = nullptr;
    ffgl::PlugMainFunc plugMain = nullptr;
    void (*setLogCallback)(ffgl::LogCallbackFunc) = nullptr;
    int liveInstances = 0;
};
