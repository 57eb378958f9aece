// The plugin's identity, registered once per library by one line in the plugin's entry file:
//   FX_REGISTER_PLUGIN(MyEffect, "ABCD", "My Effect", ffgl::FF_EFFECT, 1, 0, "What it does.", "");
// (class, four-character ID, name, type, plugin major and minor version, description, about).
#pragma once

#include <new>
#include <string>

#include "ffgl/CFFGLPlugin.h"
#include "ffgl/FFGLAbi.h"

namespace ffgl {

// Creates one instance; returns FF_SUCCESS and the instance, or FF_FAIL.
using FactoryFunc = FFUInt32 (*)(CFFGLPlugin** instance);

class CFFGLPluginInfo {
public:
    CFFGLPluginInfo(FactoryFunc factory, const char* uniqueId, const char* name, FFUInt32 apiMajor,
                    FFUInt32 apiMinor, FFUInt32 pluginMajor, FFUInt32 pluginMinor, FFUInt32 pluginType,
                    const char* description, const char* about);

    const PluginInfoStruct* GetPluginInfo() const { return &info; }
    const PluginExtendedInfoStruct* GetPluginExtendedInfo() const { return &extendedInfo; }
    FactoryFunc GetFactory() const { return factory; }

private:
    FactoryFunc factory;
    PluginInfoStruct info;
    PluginExtendedInfoStruct extendedInfo;
};

// The registered identity; null when the library registered none, or more than one (which is logged
// when the library loads: the host then finds no plugin rather than whichever registered last).
const CFFGLPluginInfo* RegisteredPlugin();
// The registered plugin's name, for the layer's messages; "FFGL plugin" when there is none.
std::string RegisteredPluginName();

// The factory FX_REGISTER_PLUGIN registers: a default-constructed Plugin, or FF_FAIL without memory.
template <class Plugin>
FFUInt32 CreatePluginInstance(CFFGLPlugin** instance) {
    if (!instance) {
        return FF_FAIL;
    }
    *instance = new (std::nothrow) Plugin();
    return *instance ? FF_SUCCESS : FF_FAIL;
}

}  // namespace ffgl

// FFGL 2.1 is the only interface version this layer speaks.
#define FX_REGISTER_PLUGIN(PluginClass, uniqueId, name, type, major, minor, description, about)             \
    namespace {                                                                                             \
    const ::ffgl::CFFGLPluginInfo fxPluginRegistration(&::ffgl::CreatePluginInstance<PluginClass>, uniqueId, \
                                                       name, 2, 1, major, minor, type, description, about);   \
    }
