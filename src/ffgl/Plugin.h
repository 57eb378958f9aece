// Quick-start plugin base: parameters that become uniforms, one generated fragment program drawn
// with a screen quad, and the standard per-frame uniforms. Subclasses override Init, Render and
// Clean for their GL work.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffgl/CFFGLPlugin.h"
#include "ffgl/Params.h"
#include "gl/PendingProgram.h"
#include "gl/ScreenQuad.h"
#include "gl/SettleGate.h"
#include "gl/ShaderProgram.h"

namespace ffglqs {

// A monotonic clock. An instance's `time` runs on one while the demo clock is off, and its perf
// log schedules by it. Instances read the process's steady clock unless their owner hands them
// another: a test steps its own, so that what it checks never depends on the machine's load.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::nanoseconds Now() const = 0;
};

// The process's steady clock.
const Clock& SteadyClock();

class Plugin : public CFFGLPlugin {
public:
    Plugin(int minInputs, int maxInputs);
    ~Plugin() override;

    ffgl::FFUInt32 InitGL(const ffgl::FFGLViewportStruct* viewport) override;
    ffgl::FFUInt32 DeInitGL() override;
    ffgl::FFUInt32 ProcessOpenGL(ffgl::ProcessOpenGLStruct* frame) override;

    unsigned GetNumParams() const override { return static_cast<unsigned>(params.size()); }
    std::shared_ptr<Param> GetParamAt(unsigned index) const override;

    // Adds a parameter at the next index.
    void AddParam(std::shared_ptr<Param> param);
    // Looks a parameter up by its exact name; null when there is none.
    std::shared_ptr<Param> GetParam(const std::string& name) const;
    // With notifyHost the host hears of the change through a parameter event (code 46).
    void SetParamDisplayName(unsigned index, const std::string& displayName, bool notifyHost);
    void SetParamVisibility(unsigned index, bool visible, bool notifyHost);

    void SetFragmentShader(std::string body) { fragmentShaderBody = std::move(body); }
    const std::string& GetFragmentShader() const { return fragmentShaderBody; }
    // Preamble (with the variant's defines after the version line), one uniform per parameter, then
    // the body.
    std::string CreateFragmentText(const std::string& body, const std::string& defines = std::string()) const;
    // The preamble's standard uniforms and the kit's additions, without the version line and the
    // parameters' uniforms.
    std::string StandardPreamble() const;
    // Standard uniforms, and every parameter whose frame value changed since this instance last sent
    // it, into the instance's program.
    void SendParams();
    // Every parameter's frame value, from the values the host set; done at the top of each frame
    // call and at initialisation, before anything reads a parameter.
    void SnapshotParams();

    int GetFrame() const { return frame; }
    float GetTime() const { return time; }
    float GetDeltaTime() const { return deltaTime; }
    double GetHostTime() const { return hostTime; }
    float GetBpm() const { return bpm; }
    float GetBarPhase() const { return barPhase; }
    const ffgl::FFGLViewportStruct& GetViewport() const { return currentViewport; }

    // The instance's clock; not owned, it must outlive the instance (null: the steady clock).
    // `time` counts from the moment it is set, as it counts from construction.
    void SetClock(const Clock* source);
    // Seconds on the instance's clock, for stages that schedule work by real time.
    double ClockSeconds() const;
    // Whether `time` follows the host's time (the demo clock). Until this is called, FX_DEMO_CLOCK
    // decides, read once per process at the first frame of any instance.
    void SetFollowsHostTime(bool on) { followsHostTime = on ? 1 : 0; }

protected:
    virtual std::string GetVertexShaderText() const = 0;
    virtual std::string GetPreambleAddition() const = 0;

    // Program variants: a plugin whose parameters switch whole parts of its program on and off may
    // name the current combination with a key; each key gets its own program, compiled from the same
    // text with VariantDefines(key) in front, so the switched-off parts cost nothing where every
    // branch is paid (software rasterisers) or occupies registers (GPUs). The key must depend only on
    // values the program itself tests, so that every variant draws what the full program draws.
    // kGeneralVariant is the full program without defines: compiled at initialisation, it draws
    // whenever the wanted variant is not built yet, and instead of a variant that does not build.
    // A compile costs a GPU frame many times over, so no frame waits for one: where the driver
    // compiles in the background a variant starts at once and is taken when done; elsewhere it is
    // built, in steps over a few frames, only once the key has stayed the same for
    // kVariantSettleSeconds on the instance's clock and kVariantSettleFrames frames (never while a
    // switch changes every frame, as in a drag).
    static constexpr std::uint32_t kGeneralVariant = 0xFFFFFFFFu;
    static constexpr double kVariantSettleSeconds = 0.5;
    static constexpr int kVariantSettleFrames = 2;
    virtual std::uint32_t ProgramVariant() const { return kGeneralVariant; }
    virtual std::string VariantDefines(std::uint32_t /*key*/) const { return std::string(); }
    std::uint32_t ActiveVariant() const { return activeVariant; }
    // Whether a variant's program is being built (started, not yet taken).
    bool VariantPending() const { return pendingVariant.Started(); }

    virtual ffgl::FFUInt32 Init() { return ffgl::FF_SUCCESS; }
    virtual void Update() {}
    virtual ffgl::FFUInt32 Render(ffgl::ProcessOpenGLStruct* frame) = 0;
    virtual void Clean() {}

    fxgl::ShaderProgram shader;
    fxgl::ScreenQuad quad;

private:
    // A parameter's uniform, located once after linking, with the value last sent.
    struct ParamUniform {
        const Param* param = nullptr;
        GLint location = -1;
        float sent = 0.0f;
        bool valid = false;
    };
    struct StandardUniforms {
        GLint time = -1, deltaTime = -1, frame = -1, resolution = -1, bpm = -1, phase = -1;
    };

    void UpdateClock();
    void LocateUniforms();
    std::string VariantText(std::uint32_t key) const;
    // Makes the program of ProgramVariant() the instance's when it is built; until then the full
    // program draws, and the wanted one is started or advanced as the settle rule allows.
    void SelectVariant();
    // Swaps the built program of `key` in from the spares; false when there is none.
    bool ActivateSpare(std::uint32_t key);
    void ReleaseVariants();

    // Programs of recently used variants (and the full program while a variant draws), so switching
    // back and forth compiles each once.
    struct SpareVariant {
        std::uint32_t key = 0;
        std::unique_ptr<fxgl::ShaderProgram> program;
    };
    static constexpr size_t kSpareVariants = 16;
    std::vector<SpareVariant> spareVariants;
    std::vector<std::uint32_t> failedVariants;
    std::uint32_t activeVariant = kGeneralVariant;
    fxgl::PendingProgram pendingVariant;
    std::uint32_t pendingKey = kGeneralVariant;
    fxgl::SettleGate variantSettle{kVariantSettleSeconds, kVariantSettleFrames};

    std::vector<std::shared_ptr<Param>> params;
    std::vector<ParamUniform> paramUniforms;
    StandardUniforms standard;
    std::string fragmentShaderBody;
    const Clock* clockSource;
    std::chrono::nanoseconds started;
    int followsHostTime = -1;  // -1: as FX_DEMO_CLOCK says
    int frame = 0;
    float time = 0.0f;
    float deltaTime = 0.0f;
};

}  // namespace ffglqs
