#include "ffgl/Plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl/Log.h"

namespace ffglqs {

namespace {

// Read once per process, at the first frame of any instance: renders then follow the host's transport.
bool DemoClockOn() {
    static const bool on = std::getenv("FX_DEMO_CLOCK") != nullptr;
    return on;
}

class ProcessSteadyClock : public Clock {
public:
    std::chrono::nanoseconds Now() const override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};

}  // namespace

const Clock& SteadyClock() {
    static const ProcessSteadyClock steady;
    return steady;
}

Plugin::Plugin(int minInputs, int maxInputs)
    : CFFGLPlugin(minInputs, maxInputs), clockSource(&SteadyClock()), started(clockSource->Now()) {}

void Plugin::SetClock(const Clock* source) {
    clockSource = source ? source : &SteadyClock();
    started = clockSource->Now();
    // The switches settle on the new clock from now on.
    variantSettle.Restart(ClockSeconds());
}

double Plugin::ClockSeconds() const { return static_cast<double>(clockSource->Now().count()) / 1e9; }

Plugin::~Plugin() = default;

std::shared_ptr<Param> Plugin::GetParamAt(unsigned index) const {
    return index < params.size() ? params[index] : nullptr;
}

void Plugin::AddParam(std::shared_ptr<Param> param) {
    if (param) {
        params.push_back(std::move(param));
    }
}

std::shared_ptr<Param> Plugin::GetParam(const std::string& name) const {
    for (const auto& param : params) {
        if (param->GetName() == name) {
            return param;
        }
    }
    return nullptr;
}

void Plugin::SetParamDisplayName(unsigned index, const std::string& displayName, bool notifyHost) {
    if (index < params.size()) {
        params[index]->SetDisplayName(displayName);
        if (notifyHost) {
            ParamEvents().Raise(index, ffgl::FF_EVENT_FLAG_DISPLAY_NAME);
        }
    }
}

void Plugin::SetParamVisibility(unsigned index, bool visible, bool notifyHost) {
    if (index < params.size()) {
        params[index]->SetVisible(visible);
        if (notifyHost) {
            ParamEvents().Raise(index, ffgl::FF_EVENT_FLAG_VISIBILITY);
        }
    }
}

std::string Plugin::StandardPreamble() const {
    return "out vec4 fragColor;\n"
           "uniform vec2 resolution;\n"
           "uniform float time;\n"
           "uniform float deltaTime;\n"
           "uniform int frame;\n"
           "uniform float bpm;\n"
           "uniform float phase;\n" +
           GetPreambleAddition();
}

std::string Plugin::CreateFragmentText(const std::string& body, const std::string& defines) const {
    std::string text = "#version 410 core\n" + defines + StandardPreamble();
    for (const auto& param : params) {
        text += "uniform float " + param->GetName() + ";\n";
    }
    text += body;
    return text;
}

void Plugin::LocateUniforms() {
    standard.time = shader.Location("time");
    standard.deltaTime = shader.Location("deltaTime");
    standard.frame = shader.Location("frame");
    standard.resolution = shader.Location("resolution");
    standard.bpm = shader.Location("bpm");
    standard.phase = shader.Location("phase");
    paramUniforms.clear();
    paramUniforms.reserve(params.size());
    for (const auto& param : params) {
        paramUniforms.push_back({param.get(), shader.Location(param->GetName().c_str()), 0.0f, false});
    }
}

void Plugin::SendParams() {
    shader.SetAt(standard.time, time);
    shader.SetAt(standard.deltaTime, deltaTime);
    shader.SetIntAt(standard.frame, frame);
    shader.SetAt(standard.resolution, static_cast<float>(currentViewport.width),
                 static_cast<float>(currentViewport.height));
    shader.SetAt(standard.bpm, bpm);
    shader.SetAt(standard.phase, barPhase);
    // Another instance sharing the program may have written its own values since our last frame.
    const bool ours = shader.ClaimUniforms(this);
    for (ParamUniform& uniform : paramUniforms) {
        const float value = uniform.param->FrameValue();
        // Bits, not ==: -0 and NaN must reach the program exactly as the host set them.
        if (ours && uniform.valid && std::memcmp(&value, &uniform.sent, sizeof(value)) == 0) {
            continue;
        }
        shader.SetAt(uniform.location, value);
        uniform.sent = value;
        uniform.valid = true;
    }
}

void Plugin::SnapshotParams() {
    for (const auto& param : params) {
        param->TakeFrameValue();
    }
}

std::string Plugin::VariantText(std::uint32_t key) const {
    return CreateFragmentText(fragmentShaderBody, key == kGeneralVariant ? std::string() : VariantDefines(key));
}

bool Plugin::ActivateSpare(std::uint32_t key) {
    auto spare = std::find_if(spareVariants.begin(), spareVariants.end(),
                              [key](const SpareVariant& v) { return v.key == key; });
    if (spare == spareVariants.end()) {
        return false;
    }
    shader.Swap(*spare->program);
    spare->key = activeVariant;
    // The program just put aside is the most recently used spare.
    std::rotate(spare, spare + 1, spareVariants.end());
    activeVariant = key;
    LocateUniforms();
    return true;
}

void Plugin::SelectVariant() {
    const std::uint32_t wanted = ProgramVariant();
    const bool settled = variantSettle.Observe(wanted, ClockSeconds());
    // A combination whose variant did not build draws with the full program.
    const bool failedBefore = std::find(failedVariants.begin(), failedVariants.end(), wanted) != failedVariants.end();
    const std::uint32_t target = failedBefore ? kGeneralVariant : wanted;
    if (pendingVariant.Started() && pendingKey != target) {
        pendingVariant.Release();  // the switches moved on before it was done
    }
    if (target == activeVariant || ActivateSpare(target)) {
        return;
    }
    // The active variant left out a part the switches now want: the full program draws the same
    // picture as the wanted variant, so it takes over until that one is built.
    if (activeVariant != kGeneralVariant) {
        ActivateSpare(kGeneralVariant);
    }
    if (!pendingVariant.Started()) {
        if (settled || fxgl::PendingProgram::CompilesInBackground()) {
            pendingKey = target;
            pendingVariant.Start(GetVertexShaderText().c_str(), VariantText(target).c_str());
        }
        return;  // asked from the next frame on: a background compile is not done within the call
    }
    if (!pendingVariant.Poll()) {
        return;
    }
    auto built = std::make_unique<fxgl::ShaderProgram>();
    if (!pendingVariant.Finish(built.get())) {
        failedVariants.push_back(target);
        fxgl::LogMessage("Program variant " + std::to_string(target) + " did not build; the full program draws instead");
        return;
    }
    spareVariants.push_back({target, std::move(built)});
    ActivateSpare(target);
    size_t variants = 0;
    for (const SpareVariant& spare : spareVariants) {
        variants += spare.key != kGeneralVariant ? 1 : 0;
    }
    // The full program always stays; the least recently used variant makes room.
    if (variants > kSpareVariants) {
        auto oldest = std::find_if(spareVariants.begin(), spareVariants.end(),
                                   [](const SpareVariant& v) { return v.key != kGeneralVariant; });
        oldest->program->Release();
        spareVariants.erase(oldest);
    }
}

void Plugin::ReleaseVariants() {
    pendingVariant.Release();
    for (SpareVariant& spare : spareVariants) {
        spare.program->Release();
    }
    spareVariants.clear();
    failedVariants.clear();
    activeVariant = kGeneralVariant;
}

ffgl::FFUInt32 Plugin::InitGL(const ffgl::FFGLViewportStruct* viewport) {
    if (!viewport) {
        return ffgl::FF_FAIL;
    }
    // The full program draws from the first frame; the variants come when built.
    if (!shader.Compile(GetVertexShaderText().c_str(), VariantText(kGeneralVariant).c_str())) {
        return ffgl::FF_FAIL;
    }
    activeVariant = kGeneralVariant;
    SnapshotParams();
    variantSettle.Reset(ProgramVariant(), ClockSeconds());
    LocateUniforms();
    // A failed initialisation leaves nothing behind, whether or not the host de-initialises next.
    if (!quad.Initialise() || Init() != ffgl::FF_SUCCESS) {
        DeInitGL();
        return ffgl::FF_FAIL;
    }
    currentViewport = *viewport;
    return ffgl::FF_SUCCESS;
}

ffgl::FFUInt32 Plugin::DeInitGL() {
    shader.Release();
    ReleaseVariants();
    paramUniforms.clear();
    quad.Release();
    Clean();
    return ffgl::FF_SUCCESS;
}

void Plugin::UpdateClock() {
    ++frame;
    const float previous = time;
    if (followsHostTime < 0 ? DemoClockOn() : followsHostTime == 1) {
        time = static_cast<float>(std::fmod(hostTime, 4096.0));
        deltaTime = time - previous;
        if (deltaTime > 0.25f) {
            deltaTime = 0.25f;
        } else if (!(deltaTime > 0.0f)) {
            deltaTime = 0.0f;
        }
    } else {
        const std::chrono::nanoseconds elapsed = clockSource->Now() - started;
        time = static_cast<float>(static_cast<double>(elapsed.count()) / 1000000.0 / 1000.0);
        deltaTime = time - previous;
    }
}

ffgl::FFUInt32 Plugin::ProcessOpenGL(ffgl::ProcessOpenGLStruct* frameRecord) {
    if (!frameRecord || !shader.IsReady()) {
        return ffgl::FF_FAIL;
    }
    // Drawing into an incomplete framebuffer would leave GL_INVALID_FRAMEBUFFER_OPERATION for the
    // host; the frame is refused before anything is counted or drawn.
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        return ffgl::FF_FAIL;
    }
    if (!IsConnected()) {
        Connect();
    }
    UpdateClock();

    SnapshotParams();
    SelectVariant();
    SendParams();
    Update();
    return Render(frameRecord);
}

}  // namespace ffglqs
