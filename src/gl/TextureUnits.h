// The texture units the GL layer hands back to the host: every pass binds only below this count,
// and the host-state guard restores exactly these units (it checks the count when it compiles).
// Each layer keeps its own table of what goes on which unit (fx/TextureUnits.h,
// debris/DebrisUnits.h).
#pragma once

namespace fxgl {

constexpr int kSavedTextureUnits = 16;

}  // namespace fxgl
