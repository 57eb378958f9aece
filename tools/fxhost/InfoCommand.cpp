/*
 * Describes a plugin to the user, either as an aligned text listing or as JSON. The command setup
 * binds its flags to an InfoOptions, and the run functions pass that to Describe, for one plugin
 * or for each effect of a chain. Describe opens the plugin, starts from the session's parameter
 * table and, unless told not to, replaces it with one read from a running instance. That table
 * then goes to the text printer or the JSON builder, so both forms show the same data. JSON is
 * held back until everything has succeeded.
 */
#include "InfoCommand.h"

#include "CliSupport.h"
#include "ChainOptions.h"
#include "HostOptions.h"
#include "JobSupport.h"
#include "hostkit/EglContext.h"
#include "hostkit/HostRenderer.h"
#include "hostkit/PluginSession.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

std::string Version(unsigned major, unsigned minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

// %g keeps six significant digits and drops trailing zeros, so 1.0 reads "1" and 0.25 reads
// "0.25".
std::string Number(float v) {
    char buf[48];
    std::snprintf(buf, sizeof(buf), "%g", static_cast<double>(v));
    return buf;
}

// The buffer test comes before FormatValue because a buffer has no single default to format; the
// JSON form leaves the key out instead.
std::string DefaultText(const ParamInfo& p) {
    if (p.IsText()) return "\"" + p.defaultText + "\"";
    if (p.type == ffgl::FF_TYPE_BUFFER) return "-";
    return p.FormatValue(p.defaultValue);
}

// Options are numbered by position, not by element value; the JSON form gives the values. Labels
// Off, On, Auto with a separator at 2 give "0 Off | 1 On | -- | 2 Auto". Text and booleans get an
// empty cell.
std::string RangeText(const ParamInfo& p) {
    if (p.IsOption()) {
        std::string out;
        for (size_t i = 0; i < p.labels.size(); ++i) {
            if (i) out += " | ";
            // A separator is drawn before its element.
            for (ffgl::FFUInt32 before : p.separators)
                if (before == i) out += "-- | ";
            out += std::to_string(i) + " " + p.labels[i];
        }
        return out.empty() ? "(no options)" : out;
    }
    if (p.IsBuffer())
        return std::to_string(p.elementCount) + " elements" + (p.usage == ffgl::FF_USAGE_FFT ? " (FFT)" : "");
    if (p.IsText() || p.IsBoolean()) return "";
    return Number(p.min) + " .. " + Number(p.max);
}

// Display names and visibility come from an instance (codes 51, 45), which needs a GL context.
// Many plugins set them as they render, so one frame is rendered and its parameter events read.
bool ReadLiveTable(PluginSession& session, ParamTable* table, std::string* why) {
    // Declared before the renderer, so it is destroyed after it and the GL context outlives the
    // instance on every return path.
    EglContext context;
    if (!context.Create(why)) return false;
    HostRenderer renderer(session.Library());
    const bool takesInput = session.Capabilities().maxInputs > 0;
    // A plugin with inputs gets a small blank picture, a generator an empty one. The picture only
    // has to let the instance run, since the rendered result is never looked at.
    if (!renderer.Create(takesInput ? Image(16, 16) : Image(), 64, 64, why)) return false;
    if (session.Capabilities().maxInputs > 1) renderer.SetInput(1, Image(16, 16), why);
    std::string frameError;
    // A failed frame does not fail the read: its error stays in a separate string and the table is
    // taken as the instance left it.
    renderer.RenderFrame(FrameClock{}, &frameError);
    *table = renderer.Params();
    renderer.Release();
    return true;
}

// displayNote is empty when the names came from an instance; otherwise it says why the plain names
// are shown. A plugin without parameters ends after the count line.
void PrintText(const InfoOptions& options, const PluginSession& s, const ParamTable& table,
               const std::string& displayNote) {
    const PluginIdentity& id = s.Identity();
    const PluginExtendedInfo& ext = s.Extended();
    const PluginCapabilities& caps = s.Capabilities();
    std::printf("Plugin:          %s\n", options.plugin.c_str());
    std::printf("Name:            %s\n", id.name.c_str());
    std::printf("Unique ID:       %s\n", id.uniqueId.c_str());
    std::printf("Type:            %s\n", PluginSession::TypeName(id.type).c_str());
    std::printf("API version:     %s\n", Version(id.apiMajor, id.apiMinor).c_str());
    std::printf("Plugin version:  %s\n", Version(ext.versionMajor, ext.versionMinor).c_str());
    // An empty line would read as a host that failed to ask; the plugin may simply give none.
    const char* const none = "(none given by the plugin)";
    std::printf("Description:     %s\n", ext.description.empty() ? none : ext.description.c_str());
    std::printf("About:           %s\n", ext.about.empty() ? none : ext.about.c_str());
    std::printf("Capabilities:    set-time %s, inputs %u..%u, top-left %s\n", caps.setTime ? "yes" : "no",
                caps.minInputs, caps.maxInputs, caps.topLeft ? "yes" : "no");
    if (!displayNote.empty()) std::printf("Display names:   %s\n", displayNote.c_str());

    const auto& params = table.Params();
    std::printf("Parameters (%zu):\n", params.size());
    if (params.empty()) return;
    // All cells are built as text first, because a column's width is known only once every row is.
    // Each row must have as many cells as the header, whose size sets the number of widths.
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"#", "Name", "Display name", "Kind", "Group", "Shown", "Default", "Range / options"});
    for (const ParamInfo& p : params) {
        rows.push_back({std::to_string(p.index), p.name, p.displayName, p.KindName(), p.group.empty() ? "-" : p.group,
                        p.visible ? "yes" : "hidden", DefaultText(p), RangeText(p)});
    }
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        std::string line = " ";
        for (size_t c = 0; c < row.size(); ++c) {
            line += " " + row[c];
            // The padding plus the next cell's leading space leaves two spaces after the widest
            // cell. With width 7, "Mix" gets 5 spaces and then the leading one. The last column is
            // not padded.
            if (c + 1 < row.size()) line += std::string(widths[c] - row[c].size() + 1, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
    }
    const std::vector<std::string> matte = ParametersNeedingAMatte(table);
    if (!matte.empty()) {
        std::string names;
        for (const std::string& n : matte) names += (names.empty() ? "" : ", ") + n;
        std::printf("Needs a matte:   %s show on a person: footage without alpha needs --matte (render, sheet, live)\n",
                    names.c_str());
    }
}

// The ordered type writes keys in the order they are assigned here. Unlike the text form, an empty
// description or about stays an empty string.
nlohmann::ordered_json InfoJson(const InfoOptions& options, const PluginSession& s, const ParamTable& table,
                                bool displayNamesFromInstance) {
    using json = nlohmann::ordered_json;
    const PluginIdentity& id = s.Identity();
    const PluginExtendedInfo& ext = s.Extended();
    const PluginCapabilities& caps = s.Capabilities();
    json out;
    out["path"] = options.plugin;
    out["name"] = id.name;
    out["uniqueId"] = id.uniqueId;
    out["type"] = PluginSession::TypeName(id.type);
    out["typeCode"] = id.type;
    out["apiVersion"] = {{"major", id.apiMajor}, {"minor", id.apiMinor}};
    out["pluginVersion"] = {{"major", ext.versionMajor}, {"minor", ext.versionMinor}};
    out["description"] = ext.description;
    out["about"] = ext.about;
    out["capabilities"] = {
        {"setTime", caps.setTime}, {"minInputs", caps.minInputs}, {"maxInputs", caps.maxInputs}, {"topLeft", caps.topLeft}};
    out["displayNamesFromInstance"] = displayNamesFromInstance;
    json params = json::array();
    for (const ParamInfo& p : table.Params()) {
        json j;
        j["index"] = p.index;
        j["name"] = p.name;
        j["displayName"] = p.displayName;
        j["kind"] = p.KindName();
        j["typeCode"] = p.type;
        j["group"] = p.group;
        j["visible"] = p.visible;
        // A buffer gets no "default" key, so a reader of the JSON must allow for its absence.
        if (p.IsText()) {
            j["default"] = p.defaultText;
        } else if (p.type != ffgl::FF_TYPE_BUFFER) {
            j["default"] = p.defaultValue;
        }
        // The keys that follow depend on the kind: options, buffer and numeric range each have
        // their own, while text and booleans add none.
        if (p.IsOption()) {
            json opts = json::array();
            // An option without a matching element value is written with value 0.
            for (size_t i = 0; i < p.labels.size(); ++i)
                opts.push_back({{"label", p.labels[i]}, {"value", i < p.elementValues.size() ? p.elementValues[i] : 0.0f}});
            j["options"] = opts;
            j["separatorsBefore"] = p.separators;
            j["defaultLabel"] = p.FormatValue(p.defaultValue);
        } else if (p.IsBuffer()) {
            j["elements"] = p.elementCount;
            j["usage"] = p.usage == ffgl::FF_USAGE_FFT ? "fft" : "standard";
        } else if (!p.IsText() && !p.IsBoolean()) {
            j["min"] = p.min;
            j["max"] = p.max;
        }
        params.push_back(std::move(j));
    }
    out["parameters"] = std::move(params);
    out["needMatte"] = ParametersNeedingAMatte(table);
    return out;
}

// One plugin's description: JSON into *json when it is given, else printed as text.
int Describe(const InfoOptions& options, nlohmann::ordered_json* json) {
    // A missing file is a usage error; a file that exists but cannot be opened as a plugin is a
    // runtime error.
    if (!FileExists(options.plugin)) return Fail(kExitUsage, "plugin file not found: " + options.plugin);
    PluginSession session;
    std::string error;
    if (!session.Open(options.plugin, &error)) return Fail(kExitRuntime, error);

    bool fromInstance = false;
    std::string note;
    // This copy is the fallback: ReadLiveTable assigns the table only after its last failure exit,
    // so a failed read leaves these values intact.
    ParamTable table = session.Params();
    if (!options.noInstance) {
        std::string why;
        fromInstance = ReadLiveTable(session, &table, &why);
        // Having no instance is not an error and the exit code stays kExitOk. The reason appears
        // only in the text form; JSON just has displayNamesFromInstance false.
        if (!fromInstance) note = "names shown (no instance: " + why + ")";
    } else {
        note = "names shown (--no-instance)";
    }
    if (json)
        *json = InfoJson(options, session, table, fromInstance);
    else
        PrintText(options, session, table, note);
    return kExitOk;
}

}  // namespace

// The parser writes into options by reference, so the caller must keep it alive until parsing is
// done.
void AddInfoCommand(CLI::App& app, InfoOptions& options) {
    CLI::App* cmd = app.add_subcommand("info", "Show a plugin's identity, capabilities and parameters");
    AddPluginOption(cmd, options.plugin);
    AddChainOption(cmd);
    cmd->add_flag("--json", options.json, "Print JSON instead of text");
    cmd->add_flag("--no-instance", options.noInstance,
                  "Do not create a GL instance; display names then fall back to the names");
}

int RunInfo(const InfoOptions& options) {
    nlohmann::ordered_json out;
    const int status = Describe(options, options.json ? &out : nullptr);
    // Nothing is printed as JSON after a failure, so a script never receives a half-filled object.
    if (status == kExitOk && options.json) std::printf("%s\n", out.dump(2).c_str());
    return status;
}

// Text is printed effect by effect, JSON once at the end. If the second effect fails, the first
// one's text is already out, but no JSON is printed.
int RunInfoChain(const InfoOptions& options, const std::vector<EffectSpec>& chain) {
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (size_t i = 0; i < chain.size(); ++i) {
        InfoOptions one = options;
        one.plugin = chain[i].plugin;
        if (!options.json) std::printf("%sEffect %zu of %zu\n", i ? "\n" : "", i + 1, chain.size());
        nlohmann::ordered_json entry;
        if (const int status = Describe(one, options.json ? &entry : nullptr); status != kExitOk) return status;
        if (options.json) {
            // Set after Describe, which replaces the whole object, so an earlier value would be
            // lost. Positions count from 1, like the text headings.
            entry["position"] = i + 1;
            all.push_back(std::move(entry));
        }
    }
    if (options.json) std::printf("%s\n", all.dump(2).c_str());
    return kExitOk;
}
