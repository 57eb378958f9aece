/*
 * Keeps the parameter rows of the table and of the stages in one flat list. The same stage list
 * must be passed to both functions, because values find their stage by position alone.
 */
#include "fx/stages/StageParams.h"

#include <algorithm>

namespace fx {

ParamRows GatherParamRows(const std::vector<Stage*>& stages) {
    ParamRows gathered;
    gathered.rows = FrameworkParams();
    for (const Stage* stage : stages) {
        std::vector<FrameworkParam> own = stage->Params();
        gathered.stageRows.push_back(own.size());
        gathered.rows.insert(gathered.rows.end(), own.begin(), own.end());
        gathered.values.reserve(std::max(gathered.values.capacity(), own.size()));
    }
    return gathered;
}

void ReadStageParams(const std::vector<Stage*>& stages, ParamRows& rows,
                     const std::vector<const ffglqs::Param*>& resolved) {
    // Stage rows start after the table's. With 10 table rows and stages giving 0, 2 and 3 rows,
    // the second stage reads rows 10 and 11, the third 12 to 14.
    size_t row = FrameworkParams().size();
    std::vector<float>& values = rows.values;
    for (size_t i = 0; i < stages.size() && i < rows.stageRows.size(); ++i) {
        if (rows.stageRows[i] == 0) {
            continue;
        }
        values.clear();
        for (size_t k = 0; k < rows.stageRows[i]; ++k, ++row) {
            values.push_back(FrameValueOf(rows.rows[row], row < resolved.size() ? resolved[row] : nullptr));
        }
        stages[i]->ReadParams(values);
    }
}

}  // namespace fx
