// The exported FFGL 2 entry: decodes every host call, checks its arguments and routes it to the
// prototype (global queries) or to a live instance. Handles are opaque tokens looked up under a
// lock; GL work runs only in the instance's own context and inside a guard of the host's GL state.
// No exception leaves this file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ffgl/CFFGLPlugin.h"
#include "ffgl/FFGLAbi.h"
#include "ffgl/GLInit.h"
#include "ffgl/HostGLState.h"
#include "ffgl/Log.h"
#include "ffgl/PluginInfo.h"
#include "gl/GLContext.h"
#include "gl/ProcessWide.h"
#include "gl/ShaderProgram.h"
#include "gl/SharedTarget.h"

using namespace ffgl;

namespace {

// Handles are tokens, never addresses: a late call with the handle of a destroyed instance must
// not reach a new instance that happens to live at the same address. Tokens count up from a value
// that looks like no small integer and are never reused while the library is loaded.
constexpr std::uintptr_t kFirstToken = 0x51D0C0DE0000u;
constexpr std::uintptr_t kTokenStep = 0x40u;

// Values a record pointer can never have: the unmapped first 64 KiB, the failure value a host may
// pass back, addresses above any user space, and misaligned ones. A cheap guard against plainly
// bad arguments, not a promise about arbitrary garbage.
template <typename T>
bool Plausible(const T* pointer) {
    const auto value = reinterpret_cast<std::uintptr_t>(pointer);
    const auto high = static_cast<std::uint64_t>(value);
    return value >= 0x10000u && value != 0xFFFFFFFFu && high < (std::uint64_t{1} << 56) &&
           value % alignof(T) == 0;
}

// One live instance. The record outlives its handle while a parameter or text call of another
// thread still uses it.
struct InstanceRecord {
    std::shared_ptr<CFFGLPlugin> plugin;
    // Context current at instantiation: the instance's GL names exist only there.
    fxgl::GLContextHandle context = nullptr;
    ffglex::GLLimits limits;
    bool contextWarned = false;
    // Display texts stay valid until this thread's next text call for this instance.
    std::mutex textMutex;
    std::map<std::thread::id, std::string> displayTexts;
};
using RecordPtr = std::shared_ptr<InstanceRecord>;

struct Dispatcher {
    // Guards the handle table and the prototype pointer; held only briefly, never while GL runs.
    std::mutex registryMutex;
    // Answers global parameter queries; constructed only, it owns no GL objects.
    std::shared_ptr<CFFGLPlugin> prototype;
    std::map<std::uintptr_t, RecordPtr> instances;
    std::uintptr_t nextToken = kFirstToken;

    // Serialises every call that changes an instance or uses GL, across all instances: the shared
    // GL structures and the instances' clocks then see one caller at a time. Parameter values and
    // texts do not take it; they are atomics and per-instance buffers.
    std::mutex callMutex;
    bool glLoadTried = false;
    bool glLoaded = false;
    // Instances given up in a context that was not current: their GL names belong to that
    // context and are left to its destruction, so the objects are kept, never touched again.
    std::vector<RecordPtr> abandoned;
};

// Freed when the library is unloaded with no instance left; a host that calls in during its own
// teardown afterwards finds the same state while instances remain.
bool DispatcherIdle(const Dispatcher& state) { return state.instances.empty() && state.abandoned.empty(); }
fxgl::ProcessWide<Dispatcher> dispatcherState{&DispatcherIdle};

Dispatcher& State() { return dispatcherState.Get(); }

FFMixed Fail() { return MakeMixed(FF_FAIL); }
FFMixed Success() { return MakeMixed(FF_SUCCESS); }
FFMixed FailPointer() { return MakeMixed(nullptr); }

FFMixed FloatResult(float value) {
    FFUInt32 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return MakeMixed(bits);
}

float FloatArg(FFMixed value) {
    float f = 0.0f;
    std::memcpy(&f, &value.UIntValue, sizeof(f));
    return f;
}

CFFGLPlugin* CreateFromFactory() {
    const CFFGLPluginInfo* info = RegisteredPlugin();
    if (!info || !info->GetFactory()) {
        return nullptr;
    }
    CFFGLPlugin* instance = nullptr;
    if (info->GetFactory()(&instance) != FF_SUCCESS) {
        delete instance;
        return nullptr;
    }
    return instance;
}

std::shared_ptr<CFFGLPlugin> Prototype() {
    Dispatcher& state = State();
    std::lock_guard<std::mutex> lock(State().registryMutex);
    if (!state.prototype) {
        state.prototype.reset(CreateFromFactory());
    }
    return state.prototype;
}

RecordPtr FindRecord(FFInstanceID id) {
    if (!id) {
        return nullptr;
    }
    Dispatcher& state = State();
    std::lock_guard<std::mutex> lock(State().registryMutex);
    auto it = state.instances.find(reinterpret_cast<std::uintptr_t>(id));
    return it == state.instances.end() ? nullptr : it->second;
}

// Parameter definitions are the same in every instance; the live one answers when given.
std::shared_ptr<ffglqs::Param> ParamOf(const std::shared_ptr<CFFGLPlugin>& owner, FFUInt32 index) {
    return owner ? owner->GetParamAt(index) : nullptr;
}

std::shared_ptr<CFFGLPlugin> InstanceOrPrototype(FFInstanceID id) {
    if (id) {
        RecordPtr record = FindRecord(id);
        // Shares the record's life, so the instance cannot go away during the call.
        return record ? std::shared_ptr<CFFGLPlugin>(record, record->plugin.get()) : nullptr;
    }
    return Prototype();
}

// A GL call is made only with the instance's own context current.
bool OwnContextCurrent(InstanceRecord& record) {
    return ffglex::AnyGLContextCurrent() && fxgl::CurrentGLContext() == record.context;
}

bool ViewportFits(const FFGLViewportStruct& viewport, const ffglex::GLLimits& limits) {
    return viewport.width <= static_cast<FFUInt32>(std::max(0, limits.maxViewportWidth)) &&
           viewport.height <= static_cast<FFUInt32>(std::max(0, limits.maxViewportHeight));
}

FFMixed GetCaps(FFUInt32 capability) {
    std::shared_ptr<CFFGLPlugin> proto = Prototype();
    switch (capability) {
        case FF_CAP_SET_TIME:
            return MakeMixed(FF_SUPPORTED);
        case FF_CAP_MINIMUM_INPUT_FRAMES:
            return MakeMixed(static_cast<FFUInt32>(proto ? std::max(0, proto->GetMinInputs()) : 1));
        case FF_CAP_MAXIMUM_INPUT_FRAMES:
            return MakeMixed(static_cast<FFUInt32>(proto ? std::max(0, proto->GetMaxInputs()) : 1));
        default:
            return MakeMixed(FF_UNSUPPORTED);
    }
}

// Copies at most maxToWrite bytes and no terminator, as hosts of these calls expect.
FFMixed CopyToHostBuffer(GetStringStruct* request, const std::string& text) {
    if (!Plausible(request) || !Plausible(request->stringBuffer.address) || request->stringBuffer.maxToWrite == 0) {
        return Fail();
    }
    const size_t count = std::min<size_t>(text.size(), request->stringBuffer.maxToWrite);
    std::memcpy(request->stringBuffer.address, text.data(), count);
    return Success();
}

FFMixed InstantiateGL(const FFGLViewportStruct* viewport) {
    // Nothing GL-related is tried without a context, so a host that calls too early can call again.
    if (!Plausible(viewport) || !ffglex::AnyGLContextCurrent() || !Prototype()) {
        return Fail();
    }
    std::shared_ptr<CFFGLPlugin> instance(CreateFromFactory());
    if (!instance) {
        return Fail();
    }
    for (unsigned i = 0; i < instance->GetNumParams(); ++i) {
        auto param = instance->GetParamAt(i);
        param->SetValue(param->GetDefault());
    }
    Dispatcher& state = State();
    auto record = std::make_shared<InstanceRecord>();
    {
        std::lock_guard<std::mutex> calls(state.callMutex);
        if (!state.glLoadTried) {
            state.glLoadTried = true;
            state.glLoaded = ffglex::EnsureGLEntryPoints();
        }
        if (!state.glLoaded) {
            return Fail();
        }
        record->limits = ffglex::CurrentGLLimits();
        if (!ViewportFits(*viewport, record->limits)) {
            return Fail();
        }
        ffglex::HostGLStateGuard guard;
        if (instance->InitGL(viewport) != FF_SUCCESS) {
            instance->DeInitGL();
            return Fail();
        }
    }
    record->plugin = std::move(instance);
    record->context = fxgl::CurrentGLContext();
    std::lock_guard<std::mutex> lock(State().registryMutex);
    const std::uintptr_t token = state.nextToken;
    state.nextToken += kTokenStep;
    state.instances.emplace(token, std::move(record));
    return MakeMixed(reinterpret_cast<void*>(token));
}

FFMixed DeinstantiateGL(FFInstanceID id) {
    Dispatcher& state = State();
    RecordPtr record;
    {
        // The handle is retired first: from here on every call with it fails.
        std::lock_guard<std::mutex> lock(State().registryMutex);
        auto it = state.instances.find(reinterpret_cast<std::uintptr_t>(id));
        if (it == state.instances.end()) {
            return Fail();
        }
        record = std::move(it->second);
        state.instances.erase(it);
    }
    std::lock_guard<std::mutex> calls(state.callMutex);
    if (!OwnContextCurrent(*record)) {
        // Deleting names here would hit whatever lives under them in the current context.
        fxgl::RetirePrograms(record->context);
        fxgl::RetireSharedTargets(record->context);
        state.abandoned.push_back(record);
        ffglex::LogMessage(RegisteredPluginName() +
                           ": instance released while its GL context was not current; its GL objects are left "
                           "to that context.");
        return Success();
    }
    ffglex::HostGLStateGuard guard;
    if (record->plugin->IsConnected()) {
        record->plugin->Disconnect();
    }
    record->plugin->DeInitGL();
    return Success();
}

FFMixed ProcessOpenGL(InstanceRecord& record, ProcessOpenGLStruct* frame) {
    if (!Plausible(frame)) {
        return Fail();
    }
    if (frame->numInputTextures > 0 &&
        (!Plausible(frame->inputTextures) || !Plausible(frame->inputTextures[0]))) {
        return Fail();
    }
    if (!OwnContextCurrent(record)) {
        if (!record.contextWarned) {
            record.contextWarned = true;
            ffglex::LogMessage(RegisteredPluginName() + ": frame refused, the instance's GL context is not current.");
        }
        return Fail();
    }
    ffglex::HostGLStateGuard guard;
    return MakeMixed(record.plugin->ProcessOpenGL(frame));
}

FFMixed SetParameter(CFFGLPlugin& instance, const SetParameterStruct* request) {
    if (!Plausible(request)) {
        return Fail();
    }
    auto param = instance.GetParamAt(request->ParameterNumber);
    if (!param) {
        return Fail();
    }
    const FFUInt32 type = param->GetType();
    if (type == FF_TYPE_TEXT || type == FF_TYPE_FILE || type == FF_TYPE_BUFFER) {
        // No parameter of this layer holds text; buffers are written element by element (code 37).
        return Fail();
    }
    const float value = FloatArg(request->NewParameterValue);
    // A NaN or infinity would reach every shader as a uniform; refuse it and keep the old value.
    if (!std::isfinite(value)) {
        return Fail();
    }
    // Shaders rely on the advertised ranges (option indices, divisors), so values outside are limited.
    param->SetValue(param->Clamp(value));
    return Success();
}

// Calls about one instance that change its state or use GL, under the call lock.
FFMixed InstanceCall(FFUInt32 code, FFMixed input, InstanceRecord& record) {
    CFFGLPlugin& instance = *record.plugin;
    switch (code) {
        case FF_PROCESS_OPENGL:
            return ProcessOpenGL(record, static_cast<ProcessOpenGLStruct*>(input.PointerValue));
        case FF_SET_TIME: {
            const auto* seconds = static_cast<const double*>(input.PointerValue);
            if (!Plausible(seconds) || !std::isfinite(*seconds)) {
                return Fail();
            }
            instance.SetTime(*seconds);
            return Success();
        }
        case FF_SET_BEATINFO: {
            const auto* beat = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
            if (!Plausible(beat) || !std::isfinite(beat->bpm) || !std::isfinite(beat->barPhase)) {
                return Fail();
            }
            instance.SetBeatInfo(beat->bpm, beat->barPhase);
            return Success();
        }
        case FF_RESIZE: {
            const auto* viewport = static_cast<const FFGLViewportStruct*>(input.PointerValue);
            // A size the context cannot render is refused and the previous one kept.
            if (!Plausible(viewport) || !ViewportFits(*viewport, record.limits)) {
                return Fail();
            }
            instance.Resize(*viewport);
            return Success();
        }
        case FF_CONNECT:
            instance.Connect();
            return Success();
        case FF_DISCONNECT:
            instance.Disconnect();
            return Success();
        case FF_SET_HOSTINFO: {
            const auto* hostInfo = static_cast<const SetHostinfoStruct*>(input.PointerValue);
            if (!Plausible(hostInfo) || (hostInfo->name && !Plausible(hostInfo->name)) ||
                (hostInfo->version && !Plausible(hostInfo->version))) {
                return Fail();
            }
            instance.SetHostInfo(hostInfo->name, hostInfo->version);
            return Success();
        }
        case FF_SET_SAMPLERATE:
            instance.SetSampleRate(input.UIntValue);
            return Success();
        case FF_GET_PARAMETER_EVENTS: {
            auto* request = static_cast<GetParamEventsStruct*>(input.PointerValue);
            if (!Plausible(request)) {
                return Fail();
            }
            instance.ParamEvents().Take(*request);
            return Success();
        }
        case FF_SET_PARAMETER_ELEMENT_VALUE: {
            const auto* request = static_cast<const SetParameterElementValueStruct*>(input.PointerValue);
            auto param = Plausible(request) ? instance.GetParamAt(request->ParameterNumber) : nullptr;
            if (!param || param->GetType() != FF_TYPE_BUFFER) {
                return Fail();
            }
            return param->SetElementValue(request->ElementNumber, FloatArg(request->NewParameterValue)) ? Success()
                                                                                                          : Fail();
        }
        default:
            // Retired 1.x calls, top-left orientation (49) and unknown codes.
            return Fail();
    }
}

// Calls about the plugin itself and its instances' lifetime; none otherwise.
std::optional<FFMixed> PluginCall(FFUInt32 code, FFMixed input, FFInstanceID id) {
    switch (code) {
        case FF_GET_INFO: {
            const CFFGLPluginInfo* info = RegisteredPlugin();
            return info ? MakeMixed(const_cast<PluginInfoStruct*>(info->GetPluginInfo())) : Fail();
        }
        case FF_GET_EXTENDED_INFO: {
            const CFFGLPluginInfo* info = RegisteredPlugin();
            return info ? MakeMixed(const_cast<PluginExtendedInfoStruct*>(info->GetPluginExtendedInfo())) : Fail();
        }
        case FF_INITIALISE_V2:
            return Prototype() ? Success() : Fail();
        case FF_DEINITIALISE: {
            Dispatcher& state = State();
            std::lock_guard<std::mutex> lock(state.registryMutex);
            state.prototype.reset();
            return Success();
        }
        case FF_GET_PLUGIN_CAPS:
            return GetCaps(input.UIntValue);
        case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
            return MakeMixed(0u);
        case FF_GET_FILE_PARAMETER_EXTENSION:
            return FailPointer();
        case FF_GET_PLUGIN_SHORT_NAME:
            return FailPointer();
        case FF_GET_THUMBNAIL: {
            auto* request = static_cast<GetThumbnailStruct*>(input.PointerValue);
            if (Plausible(request)) {
                request->width = 0;
                request->height = 0;
            }
            return Fail();
        }
        case FF_INSTANTIATE_GL:
            return InstantiateGL(static_cast<const FFGLViewportStruct*>(input.PointerValue));
        case FF_DEINSTANTIATE_GL:
            return DeinstantiateGL(id);
        default:
            return std::nullopt;
    }
}

// What the parameters are, answered by the prototype, or by the instance for what an instance
// may change (elements, visibility, display names); none for other calls.
std::optional<FFMixed> ParameterInfoCall(FFUInt32 code, FFMixed input, FFInstanceID id) {
    switch (code) {
        case FF_GET_NUM_PARAMETERS: {
            std::shared_ptr<CFFGLPlugin> proto = Prototype();
            return proto ? MakeMixed(proto->GetNumParams()) : Fail();
        }
        case FF_GET_PARAMETER_NAME: {
            auto param = ParamOf(Prototype(), input.UIntValue);
            return param ? MakeMixed(const_cast<char*>(param->GetName().c_str())) : FailPointer();
        }
        case FF_GET_PARAMETER_DEFAULT: {
            auto param = ParamOf(Prototype(), input.UIntValue);
            return param ? FloatResult(param->GetDefault()) : Fail();
        }
        case FF_GET_PARAMETER_TYPE: {
            auto param = ParamOf(Prototype(), input.UIntValue);
            return param ? MakeMixed(param->GetType()) : Fail();
        }
        case FF_GET_PARAMETER_USAGE: {
            auto param = ParamOf(Prototype(), input.UIntValue);
            return param ? MakeMixed(param->GetUsage()) : Fail();
        }
        case FF_GET_RANGE: {
            auto* request = static_cast<GetRangeStruct*>(input.PointerValue);
            auto param = Plausible(request) ? ParamOf(Prototype(), request->parameterNumber) : nullptr;
            if (!param) {
                return Fail();
            }
            request->range = param->GetRange();
            return Success();
        }
        case FF_GET_NUM_PARAMETER_ELEMENTS: {
            auto param = ParamOf(InstanceOrPrototype(id), input.UIntValue);
            return param ? MakeMixed(param->GetNumElements()) : Fail();
        }
        case FF_GET_PARAMETER_ELEMENT_NAME: {
            auto* ref = static_cast<ElementRef*>(input.PointerValue);
            auto param = Plausible(ref) ? ParamOf(InstanceOrPrototype(id), ref->ParameterNumber) : nullptr;
            const char* name = param ? param->GetElementName(ref->ElementNumber) : nullptr;
            return MakeMixed(const_cast<char*>(name));
        }
        case FF_GET_PARAMETER_ELEMENT_VALUE: {
            auto* ref = static_cast<ElementRef*>(input.PointerValue);
            auto param = Plausible(ref) ? ParamOf(InstanceOrPrototype(id), ref->ParameterNumber) : nullptr;
            if (!param || ref->ElementNumber >= param->GetNumElements() ||
                (param->GetType() != FF_TYPE_OPTION && param->GetType() != FF_TYPE_BUFFER)) {
                return Fail();
            }
            return FloatResult(param->GetElementValue(ref->ElementNumber));
        }
        case FF_GET_PRAMETER_VISIBILITY: {
            auto param = ParamOf(InstanceOrPrototype(id), input.UIntValue);
            return param ? MakeMixed(param->IsVisible() ? FF_TRUE : FF_FALSE) : Fail();
        }
        case FF_GET_PARAM_GROUP: {
            auto* request = static_cast<GetStringStruct*>(input.PointerValue);
            auto param = Plausible(request) ? ParamOf(Prototype(), request->parameterNumber) : nullptr;
            if (!param) {
                return Fail();
            }
            return CopyToHostBuffer(request, param->GetGroup());
        }
        case FF_GET_PARAM_DISPLAY_NAME: {
            auto* request = static_cast<GetStringStruct*>(input.PointerValue);
            auto param = Plausible(request) ? ParamOf(InstanceOrPrototype(id), request->parameterNumber) : nullptr;
            if (!param) {
                return Fail();
            }
            return CopyToHostBuffer(request, param->GetDisplayName());
        }
        case FF_GET_NUM_ELEMENT_SEPARATORS: {
            auto param = ParamOf(Prototype(), input.UIntValue);
            return MakeMixed(param ? static_cast<FFUInt32>(param->GetSeparators().size()) : 0u);
        }
        case FF_GET_SEPARATOR_ELEMENT_INDEX: {
            auto* ref = static_cast<SeparatorRef*>(input.PointerValue);
            auto param = Plausible(ref) ? ParamOf(Prototype(), ref->ParameterNumber) : nullptr;
            if (!param || ref->SeparatorIndex >= param->GetSeparators().size()) {
                return Fail();
            }
            return MakeMixed(param->GetSeparators()[ref->SeparatorIndex]);
        }
        default:
            return std::nullopt;
    }
}

// Calls on a live instance that need no GL and never wait for a frame in progress; none otherwise.
std::optional<FFMixed> InstanceValueCall(FFUInt32 code, FFMixed input, InstanceRecord& record) {
    CFFGLPlugin& instance = *record.plugin;
    switch (code) {
        case FF_SET_PARAMETER:
            return SetParameter(instance, static_cast<const SetParameterStruct*>(input.PointerValue));
        case FF_GET_PARAMETER: {
            auto param = instance.GetParamAt(input.UIntValue);
            return param ? FloatResult(param->GetValue()) : Fail();
        }
        case FF_GET_PARAMETER_DISPLAY: {
            auto param = instance.GetParamAt(input.UIntValue);
            if (!param) {
                return Fail();
            }
            std::lock_guard<std::mutex> lock(record.textMutex);
            std::string& text = record.displayTexts[std::this_thread::get_id()];
            text = param->GetDisplayText();
            return MakeMixed(const_cast<char*>(text.c_str()));
        }
        case FF_GET_INPUT_STATUS:
            return input.UIntValue < static_cast<FFUInt32>(std::max(0, instance.GetMaxInputs()))
                       ? MakeMixed(FF_INPUT_INUSE)
                       : Fail();
        default:
            return std::nullopt;
    }
}

FFMixed Dispatch(FFUInt32 code, FFMixed input, FFInstanceID id) {
    if (std::optional<FFMixed> answer = PluginCall(code, input, id)) {
        return *answer;
    }
    if (std::optional<FFMixed> answer = ParameterInfoCall(code, input, id)) {
        return *answer;
    }
    // Everything below needs a live instance.
    RecordPtr record = FindRecord(id);
    if (!record) {
        return Fail();
    }
    if (std::optional<FFMixed> answer = InstanceValueCall(code, input, *record)) {
        return *answer;
    }
    std::lock_guard<std::mutex> calls(State().callMutex);
    // The handle may have been retired while this call waited for the lock.
    if (!FindRecord(id)) {
        return Fail();
    }
    return InstanceCall(code, input, *record);
}

}  // namespace

FFGL_EXPORT FFMixed plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID) {
    try {
        return Dispatch(functionCode, inputValue, instanceID);
    } catch (...) {
        return MakeMixed(FF_FAIL);
    }
}

FFGL_EXPORT void SetLogCallback(LogCallbackFunc callback) { ffglex::StoreHostLogCallback(callback); }
