// The pass primitive lives in the GPU layer; the framework's code names it in its own namespace.
#pragma once

#include "gl/Pass.h"

namespace fx {

using fxgl::HostBindings;
using fxgl::PassScope;

}  // namespace fx
