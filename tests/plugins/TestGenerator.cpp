// Test generator: no input. The top half shows a horizontal ramp in red and Level in green; the
// bottom half shows the first three elements of the Spectrum buffer, and its blue channel the
// loudest bin, so a host's buffer writes can be read back as pixels.
#include <new>

#include "ffgl/ParamKinds.h"
#include "ffgl/PluginInfo.h"
#include "ffgl/Source.h"

namespace {

constexpr unsigned kBins = 64;

class TestGenerator : public ffglqs::Source {
public:
    TestGenerator() {
        AddParam(ffglqs::ParamRange::Create("Level", 0.5f, {0.0f, 1.0f}));
        spectrum = ffglqs::ParamBuffer::Create("Spectrum", kBins, ffgl::FF_USAGE_FFT);
        spectrum->SetGroup("Audio");
        AddParam(spectrum);
        SetFragmentShader(
            "uniform vec4 bins;\n"
            "uniform float peak;\n"
            "void main()\n"
            "{\n"
            "    fragColor = i_uv.y < 0.5 ? vec4(bins.xyz, 1.0) : vec4(i_uv.x, Level, peak, 1.0);\n"
            "}\n");
    }

protected:
    void Update() override {
        const std::vector<float> values = spectrum->GetElements();
        unsigned loudest = 0;
        for (unsigned i = 1; i < values.size(); ++i) {
            if (values[i] > values[loudest]) {
                loudest = i;
            }
        }
        shader.Set("bins", values[0], values[1], values[2], values[3]);
        // The bin's centre as a fraction of the spectrum: (i + 0.5) / n.
        shader.Set("peak", (static_cast<float>(loudest) + 0.5f) / static_cast<float>(values.size()));
    }

private:
    std::shared_ptr<ffglqs::ParamBuffer> spectrum;
};

}  // namespace

FX_REGISTER_PLUGIN(TestGenerator, "QTGN", "Test Generator", ffgl::FF_SOURCE, 1, 0,
                   "Ramp, level and spectrum bins for host tests.", "");
