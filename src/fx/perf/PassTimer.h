// GPU time per stage of the frame, printed every 30 frames while FX_PASS_TIMES is set. Each instance
// owns its timer: the queries are made in the context the instance renders in and deleted with its
// other GL resources.
#pragma once

#include <GL/glew.h>

namespace fx {

enum PassTimerSlot : int {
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

class PassTimer {
public:
    // Each stage lasts from its Begin to the next Begin or to Collect; all cost nothing while timing is off.
    void Begin(int stage);
    // Ends the open stage, adds the frame's times and prints every 30 frames.
    void Collect();
    // Deletes the queries; with the instance's GL resources.
    void Release();

    bool QueriesCreated() const { return created; }
    // Whether FX_PASS_TIMES was set when the library was loaded.
    static bool On();

private:
    void EndOpenQuery();

    bool created = false;
    GLuint queries[kStageCount] = {};
    bool pending[kStageCount] = {};
    int open = -1;
    double totals[kStageCount] = {};
    int frames = 0;
};

}  // namespace fx
