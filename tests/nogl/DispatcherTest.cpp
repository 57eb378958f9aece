// The entry point's answers to a host's global queries and to bad calls, without a GL context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DotweaverParamTable.h"
#include "ffgl/FFGLAbi.h"

using namespace ffgl;

// Declared here so that the tests call the plugin through the one function a host calls, with the
// same code, value and instance.
FFGL_EXPORT FFMixed plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);

namespace {

// With only a code given, the input is 0 and there is no instance, the form of a global query.
FFMixed Call(FFUInt32 code, FFMixed in = MakeMixed(0u), FFInstanceID id = nullptr) { return plugMain(code, in, id); }
FFUInt32 CallU(FFUInt32 code, FFUInt32 in = 0, FFInstanceID id = nullptr) {
    return Call(code, MakeMixed(in), id).UIntValue;
}
// How many parameters the Dotweaver lists, and so the first index out of range.
const FFUInt32 kParams = static_cast<FFUInt32>(fxtest::DotweaverTable().size());

// A float answer travels as its bit pattern in the integer member, so the bits are copied and not
// converted. 14.0f is 0x41600000; a cast of that integer would give 1096810496.
float AsFloat(FFMixed m) {
    float f;
    std::memcpy(&f, &m.UIntValue, sizeof(f));
    return f;
}

TEST(Dispatcher, IdentityRecords) {
    auto* info = static_cast<PluginInfoStruct*>(Call(FF_GET_INFO).PointerValue);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->APIMajorVersion, 2u);
    EXPECT_EQ(info->APIMinorVersion, 1u);
    // The ID is four characters with no terminator, so its length has to be given. The name field
    // is read with a limit of 16, as a name that fills it has no NUL either. "Qor Dotweaver" has
    // 13 characters, which makes index 13 the first padding byte.
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "Q7DW");
    EXPECT_EQ(std::string(info->PluginName, strnlen(info->PluginName, 16)), "Qor Dotweaver");
    EXPECT_EQ(info->PluginName[13], '\0') << "short names are padded with NULs";
    EXPECT_EQ(info->PluginType, FF_EFFECT);

    auto* ext = static_cast<PluginExtendedInfoStruct*>(Call(FF_GET_EXTENDED_INFO).PointerValue);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->PluginMajorVersion, 1u);
    EXPECT_EQ(ext->PluginMinorVersion, 0u);
    // Hosts list the description on one line and show "about" with the full version.
    ASSERT_NE(ext->Description, nullptr);
    const std::string description = ext->Description;
    EXPECT_FALSE(description.empty());
    EXPECT_EQ(description.find('\n'), std::string::npos) << description;
    ASSERT_NE(ext->About, nullptr);
    EXPECT_EQ(std::string(ext->About).rfind("Qor Dotweaver 1.0 ", 0), 0u) << ext->About;
    EXPECT_EQ(ext->FreeFrameExtendedDataSize, 0u);
}

TEST(Dispatcher, Capabilities) {
    // Equal minimum and maximum input frames mean exactly one input. Capability codes that the
    // plugin does not know answer 0, a plain no, and not FF_FAIL.
    const struct {
        FFUInt32 cap;
        FFUInt32 answer;
    } cases[] = {{FF_CAP_SET_TIME, 1}, {FF_CAP_MINIMUM_INPUT_FRAMES, 1}, {FF_CAP_MAXIMUM_INPUT_FRAMES, 1},
                 {FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION, 0}, {0, 0}, {4, 0}, {15, 0}, {999, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(CallU(FF_GET_PLUGIN_CAPS, c.cap), c.answer) << "capability " << c.cap;
    }
}

TEST(Dispatcher, ParameterQueriesBeforeAnyInstance) {
    // Deinitialising first puts the queries below in the hardest state: no prototype, and no
    // initialise call before the parameter count is asked for.
    EXPECT_EQ(CallU(FF_DEINITIALISE), FF_SUCCESS);
    // The prototype is created again on demand.
    EXPECT_EQ(CallU(FF_GET_NUM_PARAMETERS), kParams);
    EXPECT_EQ(CallU(FF_INITIALISE_V2), FF_SUCCESS);
    EXPECT_STREQ(static_cast<char*>(Call(FF_GET_PARAMETER_NAME, MakeMixed(5u)).PointerValue), "Volume_3D");
    EXPECT_FLOAT_EQ(AsFloat(Call(FF_GET_PARAMETER_DEFAULT, MakeMixed(1u))), 14.0f);
    EXPECT_EQ(CallU(FF_GET_PARAMETER_TYPE, 0), FF_TYPE_OPTION);
    EXPECT_EQ(CallU(FF_GET_PARAMETER_TYPE, 1), FF_TYPE_STANDARD);
    EXPECT_EQ(CallU(FF_GET_PARAMETER_USAGE, 1), FF_USAGE_STANDARD);

    // The first member goes in as the parameter index and the range comes back in the same record.
    // It starts at 0, 0, so 3 and 40 must have been written by the call. The default of 14 is in
    // these same units, not scaled to 0 to 1.
    GetRangeStruct range{1, {0, 0}};
    EXPECT_EQ(Call(FF_GET_RANGE, MakeMixed(&range)).UIntValue, FF_SUCCESS);
    EXPECT_FLOAT_EQ(range.range.min, 3.0f);
    EXPECT_FLOAT_EQ(range.range.max, 40.0f);

    // Parameter 0 is an option with three entries; an ordinary parameter counts as having one
    // element.
    EXPECT_EQ(CallU(FF_GET_NUM_PARAMETER_ELEMENTS, 0), 3u);
    EXPECT_EQ(CallU(FF_GET_NUM_PARAMETER_ELEMENTS, 1), 1u);
    ElementRef ref{19, 0};
    EXPECT_STREQ(static_cast<char*>(Call(FF_GET_PARAMETER_ELEMENT_NAME, MakeMixed(&ref)).PointerValue),
                 "Alpha (QorAlpha)");
    // The record names the parameter first and the element second, so this is the third entry of
    // parameter 0, whose value is 2.
    ref = {0, 2};
    EXPECT_FLOAT_EQ(AsFloat(Call(FF_GET_PARAMETER_ELEMENT_VALUE, MakeMixed(&ref))), 2.0f);
    EXPECT_EQ(CallU(FF_GET_PRAMETER_VISIBILITY, 21), 1u);

    char buffer[32];
    std::memset(buffer, 0, sizeof(buffer));
    // One byte less than the buffer is offered, so the zero in the last byte remains as a
    // terminator even if the plugin fills the whole size it was given.
    GetStringStruct display{5, {buffer, sizeof(buffer) - 1}};
    EXPECT_EQ(Call(FF_GET_PARAM_DISPLAY_NAME, MakeMixed(&display)).UIntValue, FF_SUCCESS);
    EXPECT_STREQ(buffer, "Volume 3D");
    // Filled with a visible character this time, since in a zeroed buffer an empty string written
    // by the plugin would look the same as nothing written.
    std::memset(buffer, 'x', sizeof(buffer));
    GetStringStruct group{5, {buffer, sizeof(buffer) - 1}};
    EXPECT_EQ(Call(FF_GET_PARAM_GROUP, MakeMixed(&group)).UIntValue, FF_SUCCESS);
    EXPECT_EQ(buffer[0], 'x') << "an empty group writes nothing";

    EXPECT_EQ(CallU(FF_GET_NUM_ELEMENT_SEPARATORS, 0), 0u);
    EXPECT_EQ(Call(FF_GET_PLUGIN_SHORT_NAME).PointerValue, nullptr);
    // The sizes start at 7 to show that the failing call still sets them to 0, which tells the
    // host that there is no thumbnail.
    GetThumbnailStruct thumb{7, 7, nullptr};
    EXPECT_EQ(Call(FF_GET_THUMBNAIL, MakeMixed(&thumb)).UIntValue, FF_FAIL);
    EXPECT_EQ(thumb.width, 0u);
    EXPECT_EQ(thumb.height, 0u);
}

TEST(Dispatcher, BadCallsFailAndChangeNothing) {
    // Its address serves as a handle that the plugin did not issue. The value is checked again at
    // the end to show that no call wrote through it.
    int notAnInstance = 0;
    // This and the records below are well formed, so the calls that use them can fail only because
    // of the instance. kParams as an index is the first one out of range.
    SetParameterStruct set{1, MakeMixed(0u)};
    double seconds = 1.0;
    FFGLTextureStruct texture{4, 4, 4, 4, 1};
    FFGLTextureStruct* inputs[] = {&texture};
    ProcessOpenGLStruct frame{1, inputs, 0};
    const struct {
        FFUInt32 code;
        FFMixed in;
        FFInstanceID id;
        const char* why;
    } cases[] = {
        {FF_INITIALISE, MakeMixed(0u), nullptr, "retired 1.x initialise"},
        {FF_PROCESSFRAME, MakeMixed(0u), nullptr, "retired CPU processing"},
        {FF_INSTANTIATE, MakeMixed(0u), nullptr, "retired CPU instantiate"},
        {FF_DEINSTANTIATE, MakeMixed(0u), nullptr, "retired CPU deinstantiate"},
        {FF_PROCESSFRAMECOPY, MakeMixed(0u), nullptr, "retired copy processing"},
        {24, MakeMixed(0u), nullptr, "unassigned code"},
        {52, MakeMixed(0u), nullptr, "code beyond the table"},
        {0xFFFFu, MakeMixed(0u), nullptr, "absurd code"},
        {FF_GET_PARAMETER_DEFAULT, MakeMixed(kParams), nullptr, "index out of range"},
        {FF_GET_PARAMETER_TYPE, MakeMixed(1000u), nullptr, "index out of range"},
        {FF_GET_PARAMETER_USAGE, MakeMixed(kParams), nullptr, "index out of range"},
        {FF_GET_NUM_PARAMETER_ELEMENTS, MakeMixed(kParams), nullptr, "index out of range"},
        {FF_GET_PRAMETER_VISIBILITY, MakeMixed(kParams), nullptr, "index out of range"},
        {FF_GET_RANGE, MakeMixed(nullptr), nullptr, "null record"},
        {FF_GET_PARAMETER_ELEMENT_VALUE, MakeMixed(nullptr), nullptr, "null record"},
        {FF_GET_PARAM_GROUP, MakeMixed(nullptr), nullptr, "null record"},
        {FF_GET_PARAM_DISPLAY_NAME, MakeMixed(nullptr), nullptr, "null record"},
        {FF_INSTANTIATE_GL, MakeMixed(nullptr), nullptr, "null viewport"},
        {FF_SET_PARAMETER, MakeMixed(&set), nullptr, "no instance"},
        {FF_GET_PARAMETER, MakeMixed(1u), nullptr, "no instance"},
        {FF_GET_PARAMETER_DISPLAY, MakeMixed(1u), nullptr, "no instance"},
        {FF_SET_TIME, MakeMixed(&seconds), nullptr, "no instance"},
        {FF_PROCESS_OPENGL, MakeMixed(&frame), nullptr, "no instance"},
        {FF_DEINSTANTIATE_GL, MakeMixed(0u), nullptr, "no instance"},
        {FF_RESIZE, MakeMixed(0u), nullptr, "no instance"},
        {FF_CONNECT, MakeMixed(0u), nullptr, "no instance"},
        {FF_GET_INPUT_STATUS, MakeMixed(0u), nullptr, "no instance"},
        {FF_SET_BEATINFO, MakeMixed(0u), nullptr, "no instance"},
        {FF_ENABLE_PLUGIN_CAP, MakeMixed(16u), nullptr, "no instance"},
        {FF_GET_PARAMETER_EVENTS, MakeMixed(0u), nullptr, "no instance"},
        {FF_SET_PARAMETER, MakeMixed(&set), &notAnInstance, "a handle this plugin never gave out"},
        {FF_PROCESS_OPENGL, MakeMixed(&frame), &notAnInstance, "a handle this plugin never gave out"},
        {FF_DEINSTANTIATE_GL, MakeMixed(0u), &notAnInstance, "a handle this plugin never gave out"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Call(c.code, c.in, c.id).UIntValue, FF_FAIL) << c.why << " (code " << c.code << ")";
    }
    // Parameter 0 has elements 0 to 2, so 3 is one past the end. Queries that answer with a
    // pointer report failure as null, because a host would otherwise take the failure code for an
    // address.
    ElementRef badElement{0, 3};
    EXPECT_EQ(Call(FF_GET_PARAMETER_ELEMENT_NAME, MakeMixed(&badElement)).PointerValue, nullptr);
    EXPECT_EQ(Call(FF_GET_PARAMETER_NAME, MakeMixed(kParams)).PointerValue, nullptr);
    EXPECT_EQ(notAnInstance, 0);
    // The plugin must still answer an ordinary query after the whole series of bad calls.
    EXPECT_EQ(CallU(FF_GET_NUM_PARAMETERS), kParams);
}

}  // namespace
