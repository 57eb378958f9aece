// Quick-start mixer: two inputs, index 0 the destination (what lies below) and index 1 the
// source (the layer), sampled as textureDest at i_uv_dest and textureSrc at i_uv_src.
#pragma once

#include "ffgl/Plugin.h"

namespace ffglqs {

class Mixer : public Plugin {
public:
    Mixer() : Plugin(2, 2) {}

    ffgl::FFUInt32 ProcessOpenGL(ffgl::ProcessOpenGLStruct* frame) override;

protected:
    std::string GetVertexShaderText() const override;
    std::string GetPreambleAddition() const override;
    ffgl::FFUInt32 Render(ffgl::ProcessOpenGLStruct* frame) override;
};

}  // namespace ffglqs
