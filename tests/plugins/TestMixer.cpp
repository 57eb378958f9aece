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

ffgl::FFUInt32 Create(CFFGLPlugin** instance) {
    if (!instance) {
        return ffgl::FF_FAIL;
    }
    *instance = new (std::nothrow) TestMixer();
    return *instance ? ffgl::FF_SUCCESS : ffgl::FF_FAIL;
}

const ffgl::CFFGLPluginInfo kPluginInfo(Create, "QTMX", "Test Mixer", 2, 1, 1, 0, ffgl::FF_MIXER,
                                        "Destination left, source right, for host tests.", "");

}  // namespace
