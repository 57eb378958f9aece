// Quick-start generator: no input; the fragment program gets i_uv over the whole output.
#pragma once

#include "ffgl/Plugin.h"

namespace ffglqs {

class Source : public Plugin {
public:
    Source() : Plugin(0, 0) {}

protected:
    std::string GetVertexShaderText() const override;
    std::string GetPreambleAddition() const override;
    ffgl::FFUInt32 Render(ffgl::ProcessOpenGLStruct* frame) override;
};

}  // namespace ffglqs
