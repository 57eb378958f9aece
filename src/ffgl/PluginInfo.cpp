/*
 * Holds the one plugin identity a library offers. Each constructed CFFGLPluginInfo fills its two
 * info blocks and then tries to take a shared slot: the first takes it, a second marks the library
 * as conflicting. From then on the lookups answer as if nothing had been registered.
 */
#include "ffgl/PluginInfo.h"

#include <cstring>
#include <string>

#include "gl/Log.h"

namespace ffgl {

namespace {
// Constants initialise both, so they are ready before the first static constructor runs, whichever
// source file that is in.
const CFFGLPluginInfo* registered = nullptr;
bool conflicting = false;
}

CFFGLPluginInfo::CFFGLPluginInfo(FactoryFunc factoryFunc, const char* uniqueId, const char* name,
                                 FFUInt32 apiMajor, FFUInt32 apiMinor, FFUInt32 pluginMajor,
                                 FFUInt32 pluginMinor, FFUInt32 pluginType, const char* description,
                                 const char* about)
    : factory(factoryFunc) {
    std::memset(&info, 0, sizeof(info));
    info.APIMajorVersion = apiMajor;
    info.APIMinorVersion = apiMinor;
    // Both fields are fixed-width: the ID has no terminator, the name is padded with NULs.
    std::memcpy(info.PluginUniqueID, uniqueId, strnlen(uniqueId, sizeof(info.PluginUniqueID)));
    // A name of 16 characters or more fills the field and leaves no NUL, so readers bound its
    // length with strnlen.
    std::memcpy(info.PluginName, name, strnlen(name, sizeof(info.PluginName)));
    info.PluginType = pluginType;

    extendedInfo.PluginMajorVersion = pluginMajor;
    extendedInfo.PluginMinorVersion = pluginMinor;
    extendedInfo.Description = description;
    extendedInfo.About = about;
    extendedInfo.FreeFrameExtendedDataSize = 0;
    extendedInfo.FreeFrameExtendedDataBlock = nullptr;
    if (registered) {
        // Static objects register in an order the linker picks: no winner would be the right one.
        conflicting = true;
        fxgl::LogMessage(std::string("Plugin library error: two plugins registered (\"") +
                         std::string(registered->info.PluginName, strnlen(registered->info.PluginName, 16)) +
                         "\" and \"" + std::string(info.PluginName, strnlen(info.PluginName, 16)) +
                         "\"); the library offers none.");
        return;
    }
    // Only the address is kept, so the object has to live as long as lookups are made, as a static
    // one does.
    registered = this;
}

const CFFGLPluginInfo* RegisteredPlugin() { return conflicting ? nullptr : registered; }

std::string RegisteredPluginName() {
    const CFFGLPluginInfo* info = RegisteredPlugin();
    if (!info) {
        return "FFGL plugin";
    }
    const char* name = info->GetPluginInfo()->PluginName;
    return std::string(name, strnlen(name, sizeof(info->GetPluginInfo()->PluginName)));
}

}  // namespace ffgl
