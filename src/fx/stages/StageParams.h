// The parameter rows of an effect of the framework: the framework's table, then the rows of each
// stage of the frame's list, in that order. Added, resolved and read as one list, so a stage's own
// parameter is found at composition like any other and read from the same snapshot.
#pragma once

#include <cstddef>
#include <vector>

#include "fx/FrameworkParams.h"
#include "fx/stages/Stage.h"

namespace fx {

struct ParamRows {
    std::vector<FrameworkParam> rows;  // the table's rows first
    std::vector<size_t> stageRows;     // how many rows each stage of the list gave
    // One stage's values at a time, made as large as the most any stage needs: the frame
    // allocates nothing.
    std::vector<float> values;
};

ParamRows GatherParamRows(const std::vector<Stage*>& stages);

// Hands every stage with rows of its own their values this frame. resolved is by row, as
// ResolveFrameworkParams gives it for rows.rows (empty before composition: the defaults).
void ReadStageParams(const std::vector<Stage*>& stages, ParamRows& rows,
                     const std::vector<const ffglqs::Param*>& resolved);

}  // namespace fx
