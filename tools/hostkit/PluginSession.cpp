/*
 * Open() takes a plugin from loading to a filled parameter table, keeping each answer in a field,
 * and Close() puts every field back to its default. Open() begins with Close() and runs it again
 * when a step after loading fails, so no half-opened state is left. The initialised flag records
 * whether the plugin is still owed a deinitialise call.
 */
#include "hostkit/PluginSession.h"

#include <cstdio>
#include <utility>

using namespace ffgl;

PluginSession::~PluginSession() {
    Close();
}

PluginSession& PluginSession::operator=(PluginSession&& other) noexcept {
    if (this != &other) {
        // The plugin held so far must be deinitialised while its own library and flag are still in
        // place.
        Close();
        library = std::move(other.library);
        identity = std::move(other.identity);
        extended = std::move(other.extended);
        caps = other.caps;
        params = std::move(other.params);
        // Clearing the source's flag leaves the deinitialise call to this session alone.
        initialised = std::exchange(other.initialised, false);
    }
    return *this;
}

void PluginSession::LogToStderr(const char* message) {
    if (message) std::fprintf(stderr, "plugin: %s\n", message);
}

std::string PluginSession::TypeName(FFUInt32 pluginType) {
    switch (pluginType) {
    case FF_EFFECT: return "effect";
    case FF_SOURCE: return "source";
    case FF_MIXER: return "mixer";
    default: return "unknown type " + std::to_string(pluginType);
    }
}

bool PluginSession::Open(const std::string& path, std::string* error, LogCallbackFunc logCallback) {
    Close();
    // The caller builds the text before Close() resets identity, so a message can still quote the
    // reported version.
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        Close();
        return false;
    };
    if (!library.Load(path, error)) return false;
    // Before anything else, so messages from initialisation are seen.
    library.SetLogCallback(logCallback ? logCallback : &PluginSession::LogToStderr);

    const auto info = library.Info();
    if (!info) return fail("plugin '" + path + "' answered no identity (code 0)");
    identity = *info;
    if (identity.apiMajor < 2) {
        return fail("plugin '" + path + "' reports FFGL API " + std::to_string(identity.apiMajor) + "." +
                    std::to_string(identity.apiMinor) + "; this host needs 2.x");
    }
    if (!library.InitialiseV2()) return fail("plugin '" + path + "' failed to initialise (code 34)");
    // Set only after success: an earlier failure makes Close() skip code 2, while a failure in the
    // parameter table below still sends it.
    initialised = true;
    // Extended info is optional; without it the versions stay 0 and the texts empty.
    extended = library.ExtendedInfo().value_or(PluginExtendedInfo{});
    caps.setTime = library.Capability(FF_CAP_SET_TIME) == FF_SUPPORTED;
    caps.minInputs = library.Capability(FF_CAP_MINIMUM_INPUT_FRAMES);
    caps.maxInputs = library.Capability(FF_CAP_MAXIMUM_INPUT_FRAMES);
    caps.topLeft = library.Capability(FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION) == FF_SUPPORTED;

    std::string why;
    if (!ParamTable::Read(library, nullptr, &params, &why)) return fail("plugin '" + path + "': " + why);
    return true;
}

void PluginSession::RefreshDisplayNames(FFInstanceID instance) {
    params.ReadDisplayNames(library, instance);
}

void PluginSession::Close() {
    // Deinitialising goes through the library's entry point, so it has to come before Unload().
    if (initialised && library.LiveInstances() == 0) library.Deinitialise();
    initialised = false;
    library.Unload();
    identity = PluginIdentity{};
    extended = PluginExtendedInfo{};
    caps = PluginCapabilities{};
    params = ParamTable{};
}
