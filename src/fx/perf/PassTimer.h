// GPU time per stage of the frame, printed every 30 frames while FX_PASS_TIMES is set. Every stage
// has its own query; the line gives the documented labels (stab, fields, hist, pre, state, main,
// blit, debris), each the sum of the stages reported under it, then every stage whose own name is
// not one of them. Each instance owns its timer: the queries are made in the context the instance
// renders in and deleted with its other GL resources.
#pragma once

#include <GL/glew.h>

namespace fx {

class PassTimer {
public:
    static constexpr int kMaxStages = 16;
    static constexpr int kLabelCount = 8;
    static const char* const kLabels[kLabelCount];

    // The frame's next stage: its own name and the label its time is added to (static texts).
    // Returns the index Begin takes, or -1 when the table is full.
    int AddStage(const char* name, const char* label);

    // Measures the stage until End or the next Begin; a stage is measured at most once per frame.
    // All of these cost nothing while timing is off.
    void Begin(int stage);
    void End();
    // Ends the open stage, adds the frame's times and prints every 30 frames.
    void Collect();
    // Deletes the queries; with the instance's GL resources.
    void Release();

private:
    int stageCount = 0;
    const char* names[kMaxStages] = {};
    const char* labels[kMaxStages] = {};
    bool created = false;
    GLuint queries[kMaxStages] = {};
    bool pending[kMaxStages] = {};
    int open = -1;
    double totals[kMaxStages] = {};
    int frames = 0;
};

}  // namespace fx
