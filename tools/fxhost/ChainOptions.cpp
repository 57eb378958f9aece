/*
 * Turns the effect options of the command line into a list of effects, then loads their plugins
 * and drives them frame by frame. SplitChainArguments takes the effect tokens out before the
 * option parser runs, ResolveChain replaces names with files, and AddPersonMatte may put one more
 * effect in front. LoadedChain keeps specs, sessions and plans in parallel, so one index means the
 * same effect in each of them and in the EffectChain passed in. Open comes first, and BuildPlans
 * needs live instances and must precede LongestPreset and ApplyFrame. Functions that can fail
 * report the message themselves and return an exit code.
 */
#include "ChainOptions.h"

#include "CliSupport.h"
#include "HostOptions.h"
#include "hostkit/EffectChain.h"
#include "hostkit/EglContext.h"
#include "hostkit/PluginLocator.h"
#include "hostkit/Preset.h"
#include "hostkit/TextCase.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace {

constexpr const char* kChainOption = "--fx";
// The options that belong to the effect they follow.
const char* const kEffectOptions[] = {"--set", "--preset", "--hold"};

// "--set" for "--set" and "--set=A=1", with the value of the second form.
bool IsEffectOption(const std::string& token, std::string* name, std::string* inlineValue, bool* hasInline) {
    // The value stays untouched for the separated form, so the caller must fetch the next token
    // when hasInline is false.
    for (const char* option : kEffectOptions) {
        const std::string o = option;
        if (token == o) {
            *name = o;
            *hasInline = false;
            return true;
        }
        // Comparing one character past the name demands the equals sign, so a longer option that
        // merely starts with "--set" does not match. For "--set=A=1" the first six characters are
        // "--set=" and the value is "A=1", later equals signs included.
        if (token.compare(0, o.size() + 1, o + "=") == 0) {
            *name = o;
            *inlineValue = token.substr(o.size() + 1);
            *hasInline = true;
            return true;
        }
    }
    return false;
}

bool IsChainOption(const std::string& token, std::string* inlineValue, bool* hasInline) {
    const std::string o = kChainOption;
    if (token == o) {
        *hasInline = false;
        return true;
    }
    if (token.compare(0, o.size() + 1, o + "=") == 0) {
        *inlineValue = token.substr(o.size() + 1);
        *hasInline = true;
        return true;
    }
    return false;
}

// The plugin --matte person runs, found by name beside fxhost.
constexpr const char* kAlphaPlugin = "QorAlpha";

// Nine significant digits are enough to restore any 32-bit float, and %g drops trailing zeros:
// 0.25 gives "0.25", one third gives "0.333333333".
std::string Number(double v) {
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%.9g", v);
    return buf;
}

}  // namespace

bool TakesEffectChain(const std::string& command) {
    return command == "render" || command == "sheet" || command == "live" || command == "info" || command == "presets";
}

// Works in two passes: the first only looks for an --fx, the second sorts the tokens. Without any
// --fx, --set, --preset and --hold stay in rest for the command's own parser.
int SplitChainArguments(int argc, char** argv, ChainArguments* out) {
    *out = ChainArguments{};
    // A full copy comes first, so both early returns below hand the parser an unchanged command
    // line.
    for (int i = 0; i < argc; ++i) out->rest.emplace_back(argv[i]);
    if (argc < 2 || !TakesEffectChain(argv[1])) return kExitOk;
    std::vector<std::string> tokens(argv + 2, argv + argc);
    bool any = false;
    for (const std::string& t : tokens) {
        if (t == "--") break;
        std::string value;
        bool hasInline = false;
        if (IsChainOption(t, &value, &hasInline)) any = true;
    }
    if (!any) return kExitOk;

    out->used = true;
    // Keeps argv[0] and the command; the loop appends again whatever does not belong to an effect.
    out->rest.resize(2);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        std::string name, value;
        bool hasInline = false;
        // The marker itself is passed on with everything after it, so the parser still sees where
        // options end.
        if (t == "--") {
            out->rest.insert(out->rest.end(), tokens.begin() + static_cast<std::ptrdiff_t>(i), tokens.end());
            break;
        }
        if (IsChainOption(t, &value, &hasInline)) {
            if (!hasInline) {
                if (i + 1 >= tokens.size() || tokens[i + 1].empty())
                    return Fail(kExitUsage, "--fx needs a plugin: a path or the name of a shipped plugin (" +
                                                ShippedPluginNames().front() + ", " + ShippedPluginNames().back() + ")");
                value = tokens[++i];
            }
            // Catches "--fx --set A=1", where the next option would be swallowed as the plugin,
            // and the empty value of "--fx=".
            if (value.empty() || value[0] == '-')
                return Fail(kExitUsage, "--fx needs a plugin: a path or the name of a shipped plugin, not '" + value + "'");
            EffectSpec spec;
            spec.plugin = value;
            out->effects.push_back(spec);
            continue;
        }
        if (!IsEffectOption(t, &name, &value, &hasInline)) {
            out->rest.push_back(t);
            continue;
        }
        // Unlike the plugin of --fx, this value may start with a dash or be empty.
        if (!hasInline) {
            if (i + 1 >= tokens.size()) return Fail(kExitUsage, name + " needs a value");
            value = tokens[++i];
        }
        if (out->effects.empty())
            return Fail(kExitUsage, name + " " + value + " comes before any --fx: with --fx, each effect's --set, "
                                    "--preset and --hold follow its own --fx PLUGIN");
        EffectSpec& effect = out->effects.back();
        if (name == "--set") {
            effect.sets.push_back(value);
        } else if (name == "--hold") {
            effect.holds.push_back(value);
        } else {
            // An empty preset counts as not given, so only a second --preset after a non-empty one
            // is refused.
            if (!effect.preset.empty())
                return Fail(kExitUsage, "effect " + std::to_string(out->effects.size()) + " ('" + effect.plugin +
                                            "') has two --preset; give one per --fx");
            effect.preset = value;
        }
    }
    return kExitOk;
}

// The chain is cleared first and filled effect by effect, so after a failure it may hold the
// effects resolved so far. Callers must check the code before using it.
int ResolveChain(const ChainArguments& arguments, const std::string& plugin, const std::vector<std::string>& sets,
                 const std::string& preset, const std::vector<std::string>& holds, std::vector<EffectSpec>* chain) {
    chain->clear();
    if (!arguments.used) {
        EffectSpec single;
        single.plugin = plugin;
        single.sets = sets;
        single.preset = preset;
        single.holds = holds;
        if (const int s = ResolvePluginArgument(&single.plugin); s != kExitOk) return s;
        if (const int s = ResolvePresetArgument(&single.preset); s != kExitOk) return s;
        chain->push_back(single);
        return kExitOk;
    }
    if (!plugin.empty())
        return Fail(kExitUsage, "'" + plugin + "' was given as the plugin as well as --fx; with --fx every plugin is "
                                "given by its own --fx");
    // Each spec is a copy, because the steps below rewrite its plugin and preset while the
    // arguments stay as given.
    for (EffectSpec spec : arguments.effects) {
        // A name of a shipped plugin that is not a file here is looked up beside fxhost.
        if (!FileExists(spec.plugin) && spec.plugin.find_first_of("/\\") == std::string::npos &&
            !ShippedPluginName(spec.plugin).empty()) {
            const std::string found = FindShippedPlugin(spec.plugin);
            if (found.empty()) {
                std::string looked;
                for (const std::string& c : ShippedPluginCandidates(spec.plugin)) looked += "\n  " + c;
                return Fail(kExitUsage, "--fx " + spec.plugin + ": the plugin is not beside fxhost. Looked in:" + looked);
            }
            spec.plugin = found;
        }
        if (const int s = ResolvePluginArgument(&spec.plugin); s != kExitOk) return s;
        // Checked after the lookup and ResolvePluginArgument, so it tests the final path, not the
        // text the user typed.
        if (!FileExists(spec.plugin)) {
            std::string names;
            for (const std::string& n : ShippedPluginNames()) names += (names.empty() ? "" : ", ") + n;
            return Fail(kExitUsage, "--fx " + spec.plugin + ": plugin file not found (give a path, or one of " + names + ")");
        }
        if (const int s = ResolvePresetArgument(&spec.preset); s != kExitOk) return s;
        chain->push_back(spec);
    }
    return kExitOk;
}

bool IsPersonMatte(const MatteOptions& matte) {
    // Matched without regard to case, as bg and key: are.
    return EqualsIgnoreCase(matte.source, "person");
}

int AddPersonMatte(const MatteOptions& m, std::vector<EffectSpec>* chain) {
    if (!IsPersonMatte(m)) return kExitOk;
    EffectSpec alpha;
    alpha.plugin = FindShippedPlugin(kAlphaPlugin);
    if (alpha.plugin.empty()) {
        std::string looked;
        for (const std::string& c : ShippedPluginCandidates(kAlphaPlugin)) looked += "\n  " + c;
        return Fail(kExitUsage, "--matte person runs the Qor Alpha plugin, which is not beside fxhost. Looked in:" + looked);
    }
    // These are NAME=VALUE strings as --set takes them, so they go through BuildPlans like the
    // user's own. Region, follow, refine and smooth are added only when given.
    alpha.sets = {"Mode=Person", m.preview ? "View=Matte" : "View=Cut-out"};
    if (m.regionGiven) {
        alpha.sets.push_back("Region_X=" + Number(m.regionX));
        alpha.sets.push_back("Region_Y=" + Number(m.regionY));
        alpha.sets.push_back("Region_Size=" + Number(m.regionSize));
    }
    if (m.followGiven) alpha.sets.push_back("Follow=" + Number(m.follow));
    if (m.refineGiven) alpha.sets.push_back("Refine=" + Number(m.refine));
    if (m.smoothGiven) alpha.sets.push_back("Smooth=" + Number(m.smooth));
    // The preview is the matte itself: what would come after it is not run.
    if (m.preview) chain->clear();
    // Going in front shifts the other effects by one: the user's first --fx becomes effect 2 in
    // messages, and if it is a generator, CheckShape now refuses it.
    chain->insert(chain->begin(), alpha);
    return kExitOk;
}

// Stops at the first plugin that fails, leaving sessions shorter than specs. Plans stay empty
// until BuildPlans.
int LoadedChain::Open(const std::vector<EffectSpec>& given) {
    specs = given;
    sessions.clear();
    plans.clear();
    for (size_t i = 0; i < specs.size(); ++i) {
        auto session = std::make_unique<PluginSession>();
        std::string error;
        if (!session->Open(specs[i].plugin, &error)) return Fail(kExitRuntime, Prefix(i) + error);
        sessions.push_back(std::move(session));
    }
    return kExitOk;
}

// The pointers are in chain order and carry no ownership.
std::vector<PluginLibrary*> LoadedChain::Libraries() {
    std::vector<PluginLibrary*> out;
    for (auto& s : sessions) out.push_back(&s->Library());
    return out;
}

std::string LoadedChain::Name(size_t i) const {
    return "effect " + std::to_string(i + 1) + " of " + std::to_string(specs.size()) + " ('" + specs[i].plugin + "')";
}

// Counts specs rather than sessions, because Open already needs the prefix while sessions is still
// being filled.
std::string LoadedChain::Prefix(size_t i) const {
    return specs.size() > 1 ? Name(i) + ": " : std::string();
}

int LoadedChain::CheckShape(bool haveSecondInput) const {
    for (size_t i = 0; i < sessions.size(); ++i) {
        const PluginCapabilities& caps = sessions[i]->Capabilities();
        // A single plugin can never fail here, since its index is 0.
        if (caps.maxInputs == 0 && i > 0)
            return Fail(kExitUsage, Name(i) + " is a generator: it takes no input, so it can only come first in a "
                                    "chain (what the effects before it make would be lost)");
        if (specs.size() == 1) continue;  // one plugin: the checks of the second input say it as before
        if (caps.minInputs > 2)
            return Fail(kExitUsage, Name(i) + " needs " + std::to_string(caps.minInputs) + " inputs; a chain supplies two");
        if (caps.minInputs == 2 && !haveSecondInput)
            return Fail(kExitUsage, Name(i) + " is a mixer and needs a second input: give it with --in2 (the source "
                                    "layer it mixes over what comes before it)");
    }
    return kExitOk;
}

// Looks at maxInputs, so an effect whose second input is optional counts too. The result 0 can
// mean either the first effect or that none takes two inputs.
size_t LoadedChain::SecondInputEffect() const {
    for (size_t i = 0; i < sessions.size(); ++i)
        if (sessions[i]->Capabilities().maxInputs >= 2) return i;
    return 0;
}

int LoadedChain::BuildPlans(EffectChain& chain) {
    plans.assign(sessions.size(), ParamPlan());
    for (size_t i = 0; i < sessions.size(); ++i) {
        // Must come before Build, because presets may name parameters by the display names that
        // only a live instance supplies.
        sessions[i]->RefreshDisplayNames(chain.At(i).Instance());
        if (const int s = plans[i].Build(sessions[i]->Params(), specs[i].preset, specs[i].sets, Prefix(i)); s != kExitOk)
            return s;
    }
    return kExitOk;
}

int LoadedChain::ApplyHostOptions(const HostOptions& host, EffectChain& chain) const {
    bool anySpectrum = false;
    for (size_t i = 0; i < sessions.size(); ++i) {
        const ParamTable& table = chain.At(i).Params();
        // Each effect gets its own copy of the options with the holds of its spec, so the holds in
        // the shared options are not used here.
        HostOptions own = host;
        own.holds = specs[i].holds;
        bool spectrum = false;
        for (const ParamInfo& p : table.Params()) spectrum = spectrum || (p.IsBuffer() && p.usage == ffgl::FF_USAGE_FFT);
        anySpectrum = anySpectrum || spectrum;
        // In a chain the signal goes to the effects that read one; one warning if none does.
        if (specs.size() > 1 && !spectrum) own.fft.clear();
        // Every hold of this effect is checked before its options are applied, but earlier effects
        // have had theirs applied by then.
        for (const std::string& name : own.holds) {
            const ParamInfo* p = table.Find(name);
            if (!p) return Fail(kExitUsage, Prefix(i) + "--hold: unknown parameter '" + name + "'; parameters are: " + table.ListNames());
            if (!p->IsEvent())
                return Fail(kExitUsage, Prefix(i) + "--hold: '" + p->name + "' is " + p->KindWithArticle() + ", not an event");
        }
        // The leading :: is needed: inside the class the plain name finds this member and hides
        // the free function.
        if (const int s = ::ApplyHostOptions(own, table, chain.At(i)); s != kExitOk) return s;
    }
    if (specs.size() > 1 && !host.fft.empty() && !anySpectrum)
        Warn("--fft: no effect of the chain has a spectrum buffer; the signal is not sent");
    return kExitOk;
}

const Preset& LoadedChain::LongestPreset() const {
    // Needs at least one plan, as the size minus one would wrap on an empty list. The last effect
    // is the starting choice and wins when no preset has keyframes. With last keyframes at 40, at
    // 90 and none, the choice moves from the third effect to the first, then to the second.
    size_t longest = plans.size() - 1;
    for (size_t i = 0; i < plans.size(); ++i) {
        const Preset& p = plans[i].PresetValues();
        if (p.HasKeyframes() && (!plans[longest].PresetValues().HasKeyframes() ||
                                 p.LastKeyframe() > plans[longest].PresetValues().LastKeyframe()))
            longest = i;
    }
    return plans[longest].PresetValues();
}

void LoadedChain::ApplyFrame(EffectChain& chain, std::int64_t frame) const {
    // Runs over plans, so before BuildPlans it does nothing.
    for (size_t i = 0; i < plans.size(); ++i) plans[i].ApplyFrame(chain.At(i), frame);
}

void LoadedChain::WarnWhatCannotShow(const Image& firstFrame, bool haveMatte) const {
    // An effect after another one reads what that one made, which the first frame does not show.
    for (size_t i = 0; i < plans.size(); ++i)
        ::WarnWhatCannotShow(sessions[i]->Params(), plans[i], firstFrame, haveMatte || i > 0);
}

// Each plugin is opened alone and closed before the next; no chain is built, so the order affects
// only the listing.
int RunPresetsChain(const std::vector<EffectSpec>& chain) {
    const std::vector<PresetEntry> presets = ListPresets();
    for (size_t i = 0; i < chain.size(); ++i) {
        PluginSession session;
        std::string error;
        if (!session.Open(chain[i].plugin, &error)) return Fail(kExitRuntime, "effect " + std::to_string(i + 1) + ": " + error);
        std::printf("%sEffect %zu of %zu: %s (%s)\n", i ? "\n" : "", i + 1, chain.size(), session.Identity().name.c_str(),
                    chain[i].plugin.c_str());
        {
            // Presets may name parameters by the display names an instance gives them.
            EglContext context;
            std::string why;
            // Failure here is not an error: the listing goes on with the parameter names the
            // session already has.
            if (context.Create(&why)) {
                HostRenderer renderer(session.Library());
                // A generator gets an empty image, any other effect a small blank one; the
                // instance is needed only for its names.
                if (renderer.Create(session.Capabilities().maxInputs > 0 ? Image(16, 16) : Image(), 64, 64, &why))
                    session.RefreshDisplayNames(renderer.Instance());
                // Released while the context still exists, and also when Create failed.
                renderer.Release();
            }
        }
        // A preset fits an effect when every parameter it names is one of the effect's.
        int fitting = 0;
        for (const PresetEntry& e : presets) {
            Preset preset;
            std::string why;
            // Any load failure counts as not fitting, and its reason is dropped.
            if (!Preset::Load(e.path, session.Params(), &preset, &why)) continue;
            std::printf("  %s\n", e.name.c_str());
            ++fitting;
        }
        if (fitting == 0) std::printf("  (no shipped preset fits this effect)\n");
    }
    return kExitOk;
}

void AddChainOption(CLI::App* command) {
    // Static because the parser keeps a reference to the variable and uses it after this function
    // has returned.
    static std::vector<std::string> shownOnly;
    command
        ->add_option("--fx", shownOnly,
                     "An effect of a chain, in order: a plugin path or the name of one shipped beside fxhost (QorAlpha, "
                     "QorDotweaver, any case). The --set, --preset and --hold after a --fx belong to it; each effect "
                     "reads the one before it on the GPU, as on a host's layer. E.g. --fx QorAlpha --set Mode=Person "
                     "--fx QorDotweaver --set Scope=Person")
        ->type_name("PLUGIN");
}
