// Stage boundaries of the frame, the labels of the per-stage GPU timing report.
#pragma once

namespace fx {

enum Stage : int {
    kStageStab = 0,
    kStageFields = 1,
    kStageHist = 2,
    kStagePre = 3,
    kStageState = 4,
    kStageMain = 5,
    kStageBlit = 6,
    kStageDebris = 7,
    kStageCount = 8,
};

extern const char* const kStageNames[kStageCount];

// Each stage lasts from its BeginPassTimer to the next; all of them cost nothing while timing is off.
void BeginPassTimer(int stage);
void CollectPassTimes();

}  // namespace fx
