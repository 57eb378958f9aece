#pragma once

#include "hostkit/ParamTable.h"
#include "hostkit/PluginLibrary.h"

#include <string>

struct PluginCapabilities {
    bool setTime = false;
    ffgl::FFUInt32 minInputs = 0;
    ffgl::FFUInt32 maxInputs = 0;
    bool topLeft = false;
};

// The host's load sequence up to (not including) a GL context: load, log callback, identity
// (API 2.x required), initialise, extended info, capabilities, the global parameter table.
// Close() deinitialises and unloads. Renderers keep a reference to Library(): do not move the
// session while one exists.
class PluginSession {
public:
    PluginSession() = default;
    ~PluginSession();
    PluginSession(PluginSession&&) noexcept = default;
    PluginSession& operator=(PluginSession&& other) noexcept;
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // With logCallback null the plugin's log lines go to standard error.
    bool Open(const std::string& path, std::string* error, ffgl::LogCallbackFunc logCallback = nullptr);
    // Deinitialises (code 2) once no instance is alive, then unloads.
    void Close();
    bool IsOpen() const { return library.IsLoaded(); }

    PluginLibrary& Library() { return library; }
    const PluginLibrary& Library() const { return library; }
    const PluginIdentity& Identity() const { return identity; }
    const PluginExtendedInfo& Extended() const { return extended; }
    const PluginCapabilities& Capabilities() const { return caps; }
    // Global table: display names are the names until RefreshDisplayNames() is given an instance.
    const ParamTable& Params() const { return params; }
    void RefreshDisplayNames(ffgl::FFInstanceID instance);

    static void LogToStderr(const char* message);
    static std::string TypeName(ffgl::FFUInt32 pluginType);

private:
    PluginLibrary library;
    PluginIdentity identity;
    PluginExtendedInfo extended;
    PluginCapabilities caps;
    ParamTable params;
    bool initialised = false;
};
