// Test mixer: left of Split the destination (input 0), right of it the source (input 1).
#include <new>

#include "ffgl/Mixer.h"
#include "ffgl/PluginInfo.h"

namespace {

class TestMixer : public ffglqs::Mixer {
public:
    TestMixer() {
        AddParam(ffglqs::ParamRange::Create("Split", 0.5f, {0.0f, 1.0f}));
        SetFragmentShader(
            "void main()\n"
            "{\n"
            "    fragColor = i_uv.x < Split ? texture(textureDest, i_uv_dest) : texture(textureSrc, i_uv_src);\n"
            "}\n");
    }
};

}  // namespace

FX_REGISTER_PLUGIN(TestMixer, "QTMX", "Test Mixer", ffgl::FF_MIXER, 1, 0,
                   "Destination left, source right, for host tests.", "");
