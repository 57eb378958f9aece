// The exported FFGL 2 entry: decodes every host call, checks its arguments and routes it to the
// prototype (global queries) or to a live instance. No exception leaves this file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/CFFGLPlugin.h"
#include "ffgl/FFGLAbi.h"
#include "ffgl/GLInit.h"
#include "ffgl/Log.h"
#include "ffgl/PluginInfo.h"

using namespace ffgl;

namespace {

struct Dispatcher {
    // Answers global parameter queries; constructed only, it owns no GL objects.
    std::unique_ptr<CFFGLPlugin> prototype;
    // Handles given to the host; anything else is refused rather than dereferenced.
    std::vector<CFFGLPlugin*> instances;
    bool glLoadTried = false;
    bool glLoaded = false;
    // Text answers must outlive the call; one buffer per kind of answer, as hosts copy at once.
    std::string displayText;
};

Dispatcher& State() {
    static auto* state = new Dispatcher();
    return *state;
}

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

CFFGLPlugin* Prototype() {
    Dispatcher& state = State();
    if (!state.prototype) {
        state.prototype.reset(CreateFromFactory());
    }
    return state.prototype.get();
}

CFFGLPlugin* LiveInstance(FFInstanceID id) {
    if (!id) {
        return nullptr;
    }
    auto& instances = State().instances;
    auto it = std::find(instances.begin(), instances.end(), static_cast<CFFGLPlugin*>(id));
    return it == instances.end() ? nullptr : *it;
}

// Parameter definitions are the same in every instance; the live one answers when given.
std::shared_ptr<ffglqs::Param> ParamOf(CFFGLPlugin* owner, FFUInt32 index) {
    return owner ? owner->GetParamAt(index) : nullptr;
}

CFFGLPlugin* InstanceOrPrototype(FFInstanceID id) {
    if (id) {
        return LiveInstance(id);
    }
    return Prototype();
}

FFMixed GetCaps(FFUInt32 capability) {
    CFFGLPlugin* proto = Prototype();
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
    if (!request || !request->stringBuffer.address || request->stringBuffer.maxToWrite == 0) {
        return Fail();
    }
    const size_t count = std::min<size_t>(text.size(), request->stringBuffer.maxToWrite);
    std::memcpy(request->stringBuffer.address, text.data(), count);
    return Success();
}

FFMixed InstantiateGL(const FFGLViewportStruct* viewport) {
    if (!viewport || !Prototype()) {
        return MakeMixed(FF_FAIL);
    }
    std::unique_ptr<CFFGLPlugin> instance(CreateFromFactory());
    if (!instance) {
        return MakeMixed(FF_FAIL);
    }
    for (unsigned i = 0; i < instance->GetNumParams(); ++i) {
        auto param = instance->GetParamAt(i);
        param->SetValue(param->GetDefault());
    }
    Dispatcher& state = State();
    if (!state.glLoadTried) {
        state.glLoadTried = true;
        state.glLoaded = ffglex::EnsureGLEntryPoints();
    }
    if (!state.glLoaded) {
        return MakeMixed(FF_FAIL);
    }
    if (instance->InitGL(viewport) != FF_SUCCESS) {
        instance->DeInitGL();
        return MakeMixed(FF_FAIL);
    }
    state.instances.push_back(instance.get());
    return MakeMixed(static_cast<void*>(instance.release()));
}

FFMixed DeinstantiateGL(CFFGLPlugin* instance) {
    if (instance->IsConnected()) {
        instance->Disconnect();
    }
    instance->DeInitGL();
    auto& instances = State().instances;
    instances.erase(std::remove(instances.begin(), instances.end(), instance), instances.end());
    delete instance;
    return Success();
}

FFMixed SetParameter(CFFGLPlugin* instance, const SetParameterStruct* request) {
    if (!request) {
        return Fail();
    }
    auto param = instance->GetParamAt(request->ParameterNumber);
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
    param->SetValue(value);
    return Success();
}

FFMixed Dispatch(FFUInt32 code, FFMixed input, FFInstanceID id) {
    Dispatcher& state = State();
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
        case FF_DEINITIALISE:
            state.prototype.reset();
            return Success();
        case FF_GET_PLUGIN_CAPS:
            return GetCaps(input.UIntValue);
        case FF_GET_NUM_PARAMETERS: {
            CFFGLPlugin* proto = Prototype();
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
            auto param = request ? ParamOf(Prototype(), request->parameterNumber) : nullptr;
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
            auto param = ref ? ParamOf(InstanceOrPrototype(id), ref->ParameterNumber) : nullptr;
            const char* name = param ? param->GetElementName(ref->ElementNumber) : nullptr;
            return MakeMixed(const_cast<char*>(name));
        }
        case FF_GET_PARAMETER_ELEMENT_VALUE: {
            auto* ref = static_cast<ElementRef*>(input.PointerValue);
            auto param = ref ? ParamOf(InstanceOrPrototype(id), ref->ParameterNumber) : nullptr;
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
            auto param = request ? ParamOf(Prototype(), request->parameterNumber) : nullptr;
            if (!param) {
                return Fail();
            }
            return CopyToHostBuffer(request, param->GetGroup());
        }
        case FF_GET_PARAM_DISPLAY_NAME: {
            auto* request = static_cast<GetStringStruct*>(input.PointerValue);
            auto param = request ? ParamOf(InstanceOrPrototype(id), request->parameterNumber) : nullptr;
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
            auto param = ref ? ParamOf(Prototype(), ref->ParameterNumber) : nullptr;
            if (!param || ref->SeparatorIndex >= param->GetSeparators().size()) {
                return Fail();
            }
            return MakeMixed(param->GetSeparators()[ref->SeparatorIndex]);
        }
        case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
            return MakeMixed(0u);
        case FF_GET_FILE_PARAMETER_EXTENSION:
            return FailPointer();
        case FF_GET_PLUGIN_SHORT_NAME:
            return FailPointer();
        case FF_GET_THUMBNAIL: {
            auto* request = static_cast<GetThumbnailStruct*>(input.PointerValue);
            if (request) {
                request->width = 0;
                request->height = 0;
            }
            return Fail();
        }
        case FF_INSTANTIATE_GL:
            return InstantiateGL(static_cast<const FFGLViewportStruct*>(input.PointerValue));
        default:
            break;
    }

    // Everything below needs a live instance.
    CFFGLPlugin* instance = LiveInstance(id);
    if (!instance) {
        return Fail();
    }
    switch (code) {
        case FF_DEINSTANTIATE_GL:
            return DeinstantiateGL(instance);
        case FF_PROCESS_OPENGL:
            return MakeMixed(instance->ProcessOpenGL(static_cast<ProcessOpenGLStruct*>(input.PointerValue)));
        case FF_SET_PARAMETER:
            return SetParameter(instance, static_cast<const SetParameterStruct*>(input.PointerValue));
        case FF_GET_PARAMETER: {
            auto param = instance->GetParamAt(input.UIntValue);
            return param ? FloatResult(param->GetValue()) : Fail();
        }
        case FF_GET_PARAMETER_DISPLAY: {
            auto param = instance->GetParamAt(input.UIntValue);
            if (!param) {
                return Fail();
            }
            state.displayText = param->GetDisplayText();
            return MakeMixed(const_cast<char*>(state.displayText.c_str()));
        }
        case FF_GET_INPUT_STATUS:
            return input.UIntValue < static_cast<FFUInt32>(std::max(0, instance->GetMaxInputs()))
                       ? MakeMixed(FF_INPUT_INUSE)
                       : Fail();
        case FF_SET_TIME: {
            const auto* seconds = static_cast<const double*>(input.PointerValue);
            if (!seconds || !std::isfinite(*seconds)) {
                return Fail();
            }
            instance->SetTime(*seconds);
            return Success();
        }
        case FF_SET_BEATINFO: {
            const auto* beat = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
            if (!beat || !std::isfinite(beat->bpm) || !std::isfinite(beat->barPhase)) {
                return Fail();
            }
            instance->SetBeatInfo(beat->bpm, beat->barPhase);
            return Success();
        }
        case FF_RESIZE: {
            const auto* viewport = static_cast<const FFGLViewportStruct*>(input.PointerValue);
            if (!viewport) {
                return Fail();
            }
            instance->Resize(*viewport);
            return Success();
        }
        case FF_CONNECT:
            instance->Connect();
            return Success();
        case FF_DISCONNECT:
            instance->Disconnect();
            return Success();
        case FF_SET_HOSTINFO: {
            const auto* hostInfo = static_cast<const SetHostinfoStruct*>(input.PointerValue);
            if (!hostInfo) {
                return Fail();
            }
            instance->SetHostInfo(hostInfo->name, hostInfo->version);
            return Success();
        }
        case FF_SET_SAMPLERATE:
            instance->SetSampleRate(input.UIntValue);
            return Success();
        case FF_GET_PARAMETER_EVENTS: {
            auto* request = static_cast<GetParamEventsStruct*>(input.PointerValue);
            if (!request) {
                return Fail();
            }
            instance->ParamEvents().Take(*request);
            return Success();
        }
        case FF_SET_PARAMETER_ELEMENT_VALUE: {
            const auto* request = static_cast<const SetParameterElementValueStruct*>(input.PointerValue);
            auto param = request ? instance->GetParamAt(request->ParameterNumber) : nullptr;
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

}  // namespace

FFGL_EXPORT FFMixed plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID) {
    try {
        return Dispatch(functionCode, inputValue, instanceID);
    } catch (...) {
        return MakeMixed(FF_FAIL);
    }
}

FFGL_EXPORT void SetLogCallback(LogCallbackFunc callback) { ffglex::StoreHostLogCallback(callback); }
