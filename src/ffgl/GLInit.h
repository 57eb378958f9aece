// One-time loading of the GL entry points for the whole process.
#pragma once

namespace ffglex {

// Loads the entry points on the first call with a context current; later calls repeat the answer.
bool EnsureGLEntryPoints();

}  // namespace ffglex
