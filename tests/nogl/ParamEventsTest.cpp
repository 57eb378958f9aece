// The plugin side of parameter events (code 46): one entry per parameter with its flags OR-ed,
// the two-step count and fetch, and nothing lost when the host offers too little room.
#include "ffgl/ParamEvents.h"
#include "ffgl/ParamKinds.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ffgl;

// Drives a ParamEventQueue and two parameter kinds through direct calls. The queue test passes one
// request struct through three Take calls, so each result depends on what the call before left
// queued. The second test checks what a buffer and an event parameter report and which writes the
// buffer refuses.
TEST(ParamEventQueue, CountsFetchesAndKeepsWhatDidNotFit) {
    ffglqs::ParamEventQueue queue;
    queue.Raise(3, FF_EVENT_FLAG_DISPLAY_NAME);
    queue.Raise(1, FF_EVENT_FLAG_VALUE);
    queue.Raise(3, FF_EVENT_FLAG_VISIBILITY);
    queue.Raise(7, 0);  // no flags, no event

    // With events still null, Take writes just the pending count, 2 for parameters 3 and 1, and
    // removes nothing.
    GetParamEventsStruct request{};
    queue.Take(request);
    EXPECT_EQ(request.numEvents, 2u);

    ParamEventStruct one[1] = {};
    // numEvents goes in as the room in the array and comes back as the number written.
    request.numEvents = 1;
    request.events = one;
    queue.Take(request);
    ASSERT_EQ(request.numEvents, 1u);
    EXPECT_EQ(one[0].ParameterNumber, 1u);
    EXPECT_EQ(one[0].eventFlags, FF_EVENT_FLAG_VALUE);

    ParamEventStruct more[4] = {};
    request.numEvents = 4;
    request.events = more;
    queue.Take(request);
    ASSERT_EQ(request.numEvents, 1u);
    EXPECT_EQ(more[0].ParameterNumber, 3u);
    EXPECT_EQ(more[0].eventFlags, FF_EVENT_FLAG_DISPLAY_NAME | FF_EVENT_FLAG_VISIBILITY);
    EXPECT_TRUE(queue.Empty());
}

TEST(ParamKinds, BuffersTakeFiniteElementsInRangeOnly) {
    auto buffer = ffglqs::ParamBuffer::Create("Spectrum", 4, FF_USAGE_FFT);
    EXPECT_EQ(buffer->GetType(), static_cast<FFUInt32>(FF_TYPE_BUFFER));
    EXPECT_EQ(buffer->GetUsage(), FF_USAGE_FFT);
    EXPECT_EQ(buffer->GetNumElements(), 4u);
    EXPECT_TRUE(buffer->SetElementValue(3, 0.5f));
    // Four elements make 3 the last valid index; refused writes leave the stored values alone.
    EXPECT_FALSE(buffer->SetElementValue(4, 0.5f));
    EXPECT_FALSE(buffer->SetElementValue(0, NAN));
    EXPECT_EQ(buffer->GetElements(), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.5f}));

    auto pulse = ffglqs::ParamBool::CreateEvent("Pulse");
    EXPECT_EQ(pulse->GetType(), static_cast<FFUInt32>(FF_TYPE_EVENT));
    EXPECT_EQ(pulse->GetDisplayText(), "off");
    pulse->SetValue(1.0f);
    EXPECT_EQ(pulse->GetDisplayText(), "on");
}
