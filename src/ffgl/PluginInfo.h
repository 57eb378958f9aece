// The plugin's identity, registered once by a static object in the plugin's own code.
#pragma once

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

// The registered identity, or null when the library registered none.
const CFFGLPluginInfo* RegisteredPlugin();

}  // namespace ffgl
