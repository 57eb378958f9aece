// The mattes of modes "Key" and "Person", at the working size.
#pragma once

#include <GL/glew.h>

#include "alpha/AlphaFrame.h"
#include "alpha/OutputStage.h"
#include "alpha/PersonFollow.h"
#include "alpha/net/PersonNet.h"
#include "gl/RenderTarget.h"

namespace alpha {

// Mode "Key": one pass over the picture, smoothed into the output stage's history as it is made.
class ColourKey {
public:
    static void Run(const AlphaFrame& frame, OutputStage& output);
};

// The region of the picture the network looks at, in the input's uv: centred on (x, y), Region_Size
// of the picture's height tall, as wide as the model's aspect makes it, moved inside the picture
// where it fits.
net::Region PersonRegion(const AlphaSettings& settings, net::Shape shape, int inputWidth, int inputHeight);
// The model a picture of this size gets from the Model setting.
net::Shape PersonShape(ModelChoice choice, int inputWidth, int inputHeight);

// Mode "Person": the network on its region (a crop of the picture at the model's size), placed back
// over the frame.
class PersonMatte {
public:
    bool Ensure(int workWidth, int workHeight);
    void Release();
    // From the host's GL initialisation.
    bool Init() { return network.Init(); }
    // Once per frame: whether the network can run this frame (its programs are built).
    bool Prepare(net::Shape shape) { return network.Prepare(shape); }
    // False when the network gave nothing this frame; else its matte is smoothed into output's
    // history. previousMatte: the last frame's smoothed matte, for Follow, or 0.
    bool Run(const AlphaFrame& frame, net::Shape shape, GLuint previousMatte, OutputStage& output);

private:
    net::PersonNet network;
    PersonFollow follow;
    fxgl::RenderTarget crop;
};

}  // namespace alpha
