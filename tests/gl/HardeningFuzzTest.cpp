// Bad calls from a host: every function code 0..60 with impossible pointers, bad indices and
// handles that are not (or no longer) the plugin's. Each must answer the failure value, change no
// GL state, leave no GL error, and the next good frame must be the picture it would have been.
#include "DotweaverParamTable.h"
#include "HardeningSupport.h"

#include "hostkit/GLStateSnapshot.h"

#include <set>

namespace {

using namespace fxhard;

class HardeningFuzz : public PluginTest {};

// Codes whose input is a record pointer (the rest take a number or nothing).
const std::set<FFUInt32> kRecordCodes = {FF_SET_PARAMETER,
                                         FF_PROCESS_OPENGL,
                                         FF_INSTANTIATE_GL,
                                         FF_SET_TIME,
                                         FF_RESIZE,
                                         FF_GET_PARAMETER_ELEMENT_NAME,
                                         FF_GET_PARAMETER_ELEMENT_VALUE,
                                         FF_SET_PARAMETER_ELEMENT_VALUE,
                                         FF_SET_BEATINFO,
                                         FF_SET_HOSTINFO,
                                         FF_GET_RANGE,
                                         FF_GET_THUMBNAIL,
                                         FF_GET_FILE_PARAMETER_EXTENSION,
                                         FF_GET_PARAMETER_EVENTS,
                                         FF_GET_SEPARATOR_ELEMENT_INDEX,
                                         FF_GET_PARAM_GROUP,
                                         FF_GET_PARAM_DISPLAY_NAME};
// Codes that act on one instance.
const std::set<FFUInt32> kInstanceCodes = {
    FF_GET_PARAMETER_DISPLAY, FF_SET_PARAMETER, FF_GET_PARAMETER, FF_GET_INPUT_STATUS, FF_PROCESS_OPENGL,
    FF_DEINSTANTIATE_GL,      FF_SET_TIME,      FF_CONNECT,       FF_DISCONNECT,       FF_RESIZE,
    FF_SET_PARAMETER_ELEMENT_VALUE, FF_SET_BEATINFO, FF_SET_HOSTINFO, FF_SET_SAMPLERATE, FF_GET_PARAMETER_EVENTS,
    FF_ENABLE_PLUGIN_CAP};
// Codes that take a parameter index as their number.
const std::set<FFUInt32> kIndexCodes = {FF_GET_PARAMETER_NAME,        FF_GET_PARAMETER_DEFAULT,
                                        FF_GET_PARAMETER_DISPLAY,     FF_GET_PARAMETER,
                                        FF_GET_PARAMETER_TYPE,        FF_GET_NUM_PARAMETER_ELEMENTS,
                                        FF_GET_PARAMETER_USAGE,       FF_GET_PRAMETER_VISIBILITY};

bool Assigned(FFUInt32 code) {
    return code == 0 || (code >= 2 && code <= 10) || code == 13 || (code >= 15 && code <= 23) ||
           (code >= 31 && code <= 51);
}

// Every code with every bad argument: nothing crashes, every refusal is the failure value, the host
// state is the same after each call, no GL error is left, and the instance's next frame is the frame
// an untouched twin renders.
TEST_F(HardeningFuzz, BadCallsAreRefusedAndChangeNothing) {
    Slot target(lib), twin(lib), retired(lib);
    ASSERT_TRUE(target.Create(48, 32));
    ASSERT_TRUE(twin.Create(48, 32));
    ASSERT_TRUE(retired.Create(16, 16));
    const FFInstanceID retiredId = retired.id;
    ASSERT_TRUE(retired.Deinstantiate());
    for (Slot* s : {&target, &twin}) {
        s->Set("Motion_Mode", 1.0f);
        s->Set("Studio_3D", 0.5f);
        for (int f = 0; f < 3; ++f) ASSERT_EQ(s->Frame(), FF_SUCCESS);
    }

    const std::uintptr_t badPointers[] = {0, 1, 0x10, 0xFFF, 0xFFFF, 0xFFFFFFFFu, 0x10001, ~std::uintptr_t{0}};
    int local = 0;
    const FFInstanceID badHandles[] = {Handle(1), Handle(0x10), Handle(0xFFFFFFFFu), retiredId, &local};
    // The first index past the Dotweaver's parameters, and far beyond.
    const FFUInt32 badIndices[] = {static_cast<FFUInt32>(fxtest::DotweaverTable().size()), 1000, 0xFFFFFFFFu};

    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glViewport(0, 0, target.width, target.height);
    ASSERT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR));
    int calls = 0;
    auto check = [&](FFUInt32 code, FFMixed in, FFInstanceID id, bool mustFail, const std::string& what) {
        const GLStateSnapshot before = GLStateSnapshot::Capture();
        const FFMixed answer = lib.Call(code, in, id);
        ++calls;
        if (mustFail) {
            EXPECT_TRUE(IsFailure(code, answer)) << "code " << code << ", " << what;
        }
        EXPECT_EQ(before.Diff(GLStateSnapshot::Capture()), "") << "code " << code << ", " << what;
        EXPECT_EQ(TakeGLError(), static_cast<GLenum>(GL_NO_ERROR)) << "code " << code << ", " << what;
    };

    for (FFUInt32 code = 0; code <= 60; ++code) {
        const bool unassigned = !Assigned(code) || code == 1 || code == 3 || code == 11 || code == 12 || code == 14;
        // Impossible record pointers, with the live instance, no instance and foreign handles.
        if (kRecordCodes.count(code) || unassigned) {
            for (std::uintptr_t bits : badPointers) {
                for (FFInstanceID id : {target.id, FFInstanceID(nullptr), badHandles[0], badHandles[3]}) {
                    check(code, PointerBits(bits), id, true, "pointer " + std::to_string(bits));
                }
            }
        }
        // Handles that are not a live instance's.
        if (kInstanceCodes.count(code) || unassigned) {
            for (FFInstanceID id : badHandles) {
                for (FFUInt32 v : {0u, 1u, 5u}) {
                    if (kRecordCodes.count(code) && v != 0) continue;
                    check(code, Value(v), id, true, "handle " + std::to_string(reinterpret_cast<std::uintptr_t>(id)));
                }
            }
        }
        // Indices past the last parameter.
        if (kIndexCodes.count(code)) {
            for (FFUInt32 index : badIndices) {
                check(code, Value(index), target.id, true, "index " + std::to_string(index));
                if (code != FF_GET_PARAMETER_DISPLAY && code != FF_GET_PARAMETER)
                    check(code, Value(index), nullptr, true, "global index " + std::to_string(index));
            }
        }
    }

    // Well-formed records with bad contents.
    const float mode = GetParam(lib, target.id, 0);
    for (float v : {std::nanf(""), INFINITY, -INFINITY}) {
        SetParameterStruct request{0, Value(FloatBits(v))};
        check(FF_SET_PARAMETER, Pointer(&request), target.id, true, "non-finite value");
    }
    EXPECT_EQ(GetParam(lib, target.id, 0), mode);
    for (FFUInt32 index : badIndices) {
        SetParameterStruct request{index, Value(FloatBits(0.5f))};
        check(FF_SET_PARAMETER, Pointer(&request), target.id, true, "set index " + std::to_string(index));
        ElementRef ref{index, 0};
        check(FF_GET_PARAMETER_ELEMENT_NAME, Pointer(&ref), nullptr, true, "element of a bad index");
        GetRangeStruct range{index, {0, 0}};
        check(FF_GET_RANGE, Pointer(&range), nullptr, true, "range of a bad index");
    }
    ElementRef pastLast{0, 3};
    check(FF_GET_PARAMETER_ELEMENT_VALUE, Pointer(&pastLast), target.id, true, "element past the last");
    const double nan = std::nan("");
    check(FF_SET_TIME, Pointer(&nan), target.id, true, "NaN time");
    const SetBeatinfoStruct beat{INFINITY, 0.5f};
    check(FF_SET_BEATINFO, Pointer(&beat), target.id, true, "infinite tempo");
    // A frame record that points at impossible input lists.
    for (std::uintptr_t bits : badPointers) {
        ProcessOpenGLStruct frame{1, reinterpret_cast<FFGLTextureStruct**>(bits), target.framebuffer};
        check(FF_PROCESS_OPENGL, Pointer(&frame), target.id, true, "input list " + std::to_string(bits));
        FFGLTextureStruct* list[] = {reinterpret_cast<FFGLTextureStruct*>(bits)};
        frame.inputTextures = list;
        check(FF_PROCESS_OPENGL, Pointer(&frame), target.id, true, "input record " + std::to_string(bits));
    }
    std::cout << "[ fuzz     ] " << calls << " bad calls" << std::endl;

    ASSERT_EQ(target.Frame(), FF_SUCCESS);
    ASSERT_EQ(twin.Frame(), FF_SUCCESS);
    EXPECT_EQ(MaxByteDifference(target.Read8(), twin.Read8()), 0);
}

// A handle is never given out twice, and the handle of a destroyed instance reaches nobody: not the
// instances created after it, whatever address they get.
TEST_F(HardeningFuzz, StaleHandlesReachNoInstance) {
    std::set<FFInstanceID> seen;
    const FFUInt32 size = ParamIndex(lib, "Size");
    // Keeps the shared programs alive, so each round does not compile them again.
    Slot keeper(lib);
    ASSERT_TRUE(keeper.Create(16, 16));
    for (int round = 0; round < 20; ++round) {
        Slot old(lib);
        ASSERT_TRUE(old.Create(16, 16));
        const FFInstanceID stale = old.id;
        ASSERT_TRUE(seen.insert(stale).second) << "handle given out twice";
        ASSERT_TRUE(old.Deinstantiate());

        Slot fresh(lib);
        ASSERT_TRUE(fresh.Create(16, 16));
        ASSERT_TRUE(seen.insert(fresh.id).second) << "handle given out twice";
        const float before = GetParam(lib, fresh.id, size);
        EXPECT_FALSE(SetParam(lib, stale, size, 33.0f));
        EXPECT_EQ(GetParam(lib, fresh.id, size), before);
        EXPECT_EQ(lib.Call(FF_GET_PARAMETER, Value(size), stale).UIntValue, FF_FAIL);
        EXPECT_EQ(lib.Call(FF_RESIZE, Pointer(&fresh.record), stale).UIntValue, FF_FAIL);
        EXPECT_EQ(lib.Call(FF_DEINSTANTIATE_GL, Value(0), stale).UIntValue, FF_FAIL);
        // The fresh instance is still alive after the stale deinstantiate.
        EXPECT_EQ(fresh.Frame(), FF_SUCCESS);
        ASSERT_TRUE(fresh.Deinstantiate());
        EXPECT_EQ(lib.Call(FF_DEINSTANTIATE_GL, Value(0), fresh.id).UIntValue, FF_FAIL);
    }
}

// Values outside a parameter's range are limited to it; options land on a label index.
TEST_F(HardeningFuzz, OutOfRangeValuesReadBackClamped) {
    Slot slot(lib);
    ASSERT_TRUE(slot.Create(16, 16));
    const struct {
        const char* name;
        float sent;
        float expected;
    } cases[] = {
        {"Mode", -5.0f, 0.0f},          {"Mode", 77.0f, 2.0f},           {"Mode", 1.4f, 1.0f},
        {"Mode", 1.6f, 2.0f},           {"Render_Scale", 77.0f, 3.0f},   {"Render_Scale", 1e30f, 3.0f},
        {"Size", -1e30f, 3.0f},         {"Size", 1e30f, 40.0f},          {"Size", 20.5f, 20.5f},
        {"Motion", 1e30f, 1.0f},        {"Motion", -1e30f, 0.0f},        {"Motion_Decay", 1.0f, 0.99f},
        {"Inertia", 5.0f, 2.0f},        {"Material", 11.7f, 11.0f},      {"Scope", -0.4f, 0.0f},
    };
    for (const auto& c : cases) {
        const FFUInt32 index = ParamIndex(lib, c.name);
        EXPECT_TRUE(SetParam(lib, slot.id, index, c.sent)) << c.name << " " << c.sent;
        EXPECT_EQ(GetParam(lib, slot.id, index), c.expected) << c.name << " " << c.sent;
    }
    EXPECT_EQ(lib.ParameterDisplay(slot.id, ParamIndex(lib, "Mode")).value_or(""), "Crackle");
    EXPECT_EQ(slot.Frame(), FF_SUCCESS);
}

}  // namespace
