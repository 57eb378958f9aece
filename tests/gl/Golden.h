// Golden pictures: a render compared with a stored picture in tests/golden/, with a difference
// picture written beside the test output when they part.
#pragma once

#include <string>

#include "hostkit/Image.h"

namespace fxtest {

// Compares `picture` (straight RGBA, rows top first) with tests/golden/NAME.png. Hard screen edges
// may flip single pixels after a rounding change, so the mean channel difference may reach 1 and
// one channel in 200 may differ by more than 24; anything beyond fails and writes NAME.actual.png
// and NAME.diff.png (differences times 8) to the test output folder. A sheet of small pictures is
// judged part by part (tileWidth x tileHeight), so that a change within one part is not averaged
// away by the others. With FX_UPDATE_GOLDEN=1 the golden is written instead: look at the new
// picture before committing it.
void ExpectMatchesGolden(const Image& picture, const std::string& name, int tileWidth = 0, int tileHeight = 0);

}  // namespace fxtest
