// The FFGL 2 binary interface: function codes, records and constants as hosts pass them.
// Layouts are those of the 64-bit ABI (Windows LLP64, Linux and macOS LP64).
#pragma once

#include <cstdint>

#ifdef _WIN32
// extern "C" keeps the C++ compiler from mangling the exported name, so a host can look it up as
// written.
#define FFGL_EXPORT extern "C" __declspec(dllexport)
#else
#define FFGL_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace ffgl {

using FFUInt32 = std::uint32_t;
using FFUInt64 = std::uint64_t;
using FFInstanceID = void*;

// Arguments and results: a 64-bit integer-class union. Floats travel bit-copied in the low 32 bits.
union FFMixed {
    // Writing this member sets only the low 32 bits and leaves the upper half of the union as it
    // was; MakeMixed clears that half first.
    FFUInt32 UIntValue;
    void* PointerValue;
};
// A 32-bit build stops here, because void* would shrink the union to 4 bytes and shift each record
// that embeds it.
static_assert(sizeof(FFMixed) == 8, "FFMixed must be 8 bytes on 64-bit targets");

using PlugMainFunc = FFMixed (*)(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);
using LogCallbackFunc = void (*)(const char* message);

constexpr FFUInt32 FF_SUCCESS = 0;
// All 32 bits set, so it can't be confused with the zero that success, false and unsupported
// share. What a zero means depends on the function code that was called.
constexpr FFUInt32 FF_FAIL = 0xFFFFFFFFu;
constexpr FFUInt32 FF_TRUE = 1;
constexpr FFUInt32 FF_FALSE = 0;
constexpr FFUInt32 FF_SUPPORTED = 1;
constexpr FFUInt32 FF_UNSUPPORTED = 0;

constexpr FFUInt32 FF_EFFECT = 0;
constexpr FFUInt32 FF_SOURCE = 1;
constexpr FFUInt32 FF_MIXER = 2;

// The numbers are the contract between host and plugin, so each one is written out. Inserting or
// reordering entries must not change an existing value, and the gap from 24 to 30 has to stay.
enum FunctionCode : FFUInt32 {
    FF_GET_INFO = 0,
    FF_INITIALISE = 1,  // retired 1.x call; 2.x plugins refuse it
    FF_DEINITIALISE = 2,
    FF_PROCESSFRAME = 3,
    FF_GET_NUM_PARAMETERS = 4,
    FF_GET_PARAMETER_NAME = 5,
    FF_GET_PARAMETER_DEFAULT = 6,
    FF_GET_PARAMETER_DISPLAY = 7,
    FF_SET_PARAMETER = 8,
    FF_GET_PARAMETER = 9,
    FF_GET_PLUGIN_CAPS = 10,
    FF_INSTANTIATE = 11,
    FF_DEINSTANTIATE = 12,
    FF_GET_EXTENDED_INFO = 13,
    FF_PROCESSFRAMECOPY = 14,
    FF_GET_PARAMETER_TYPE = 15,
    FF_GET_INPUT_STATUS = 16,
    FF_PROCESS_OPENGL = 17,
    FF_INSTANTIATE_GL = 18,
    FF_DEINSTANTIATE_GL = 19,
    FF_SET_TIME = 20,
    FF_CONNECT = 21,
    FF_DISCONNECT = 22,
    FF_RESIZE = 23,
    FF_GET_NUM_PARAMETER_ELEMENTS = 31,
    FF_GET_PARAMETER_USAGE = 32,
    FF_GET_PLUGIN_SHORT_NAME = 33,
    FF_INITIALISE_V2 = 34,
    FF_GET_PARAMETER_ELEMENT_NAME = 35,
    FF_GET_PARAMETER_ELEMENT_VALUE = 36,
    FF_SET_PARAMETER_ELEMENT_VALUE = 37,
    FF_SET_BEATINFO = 38,
    FF_SET_HOSTINFO = 39,
    FF_SET_SAMPLERATE = 40,
    FF_GET_RANGE = 41,
    FF_GET_THUMBNAIL = 42,
    FF_GET_NUM_FILE_PARAMETER_EXTENSIONS = 43,
    FF_GET_FILE_PARAMETER_EXTENSION = 44,
    FF_GET_PRAMETER_VISIBILITY = 45,
    FF_GET_PARAMETER_EVENTS = 46,
    FF_GET_NUM_ELEMENT_SEPARATORS = 47,
    FF_GET_SEPARATOR_ELEMENT_INDEX = 48,
    FF_ENABLE_PLUGIN_CAP = 49,
    FF_GET_PARAM_GROUP = 50,
    FF_GET_PARAM_DISPLAY_NAME = 51,
};

enum Capability : FFUInt32 {
    FF_CAP_SET_TIME = 5,
    FF_CAP_MINIMUM_INPUT_FRAMES = 10,
    FF_CAP_MAXIMUM_INPUT_FRAMES = 11,
    FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16,
};

// Also fixed by the interface. The values are sparse (14 is followed by 100, then 200), so they
// can't serve as table indices.
enum ParameterType : FFUInt32 {
    FF_TYPE_BOOLEAN = 0,
    FF_TYPE_EVENT = 1,
    FF_TYPE_RED = 2,
    FF_TYPE_GREEN = 3,
    FF_TYPE_BLUE = 4,
    FF_TYPE_XPOS = 5,
    FF_TYPE_YPOS = 6,
    FF_TYPE_STANDARD = 10,
    FF_TYPE_OPTION = 11,
    FF_TYPE_BUFFER = 12,
    FF_TYPE_INTEGER = 13,
    FF_TYPE_FILE = 14,
    FF_TYPE_TEXT = 100,
    FF_TYPE_HUE = 200,
    FF_TYPE_SATURATION = 201,
    FF_TYPE_BRIGHTNESS = 202,
    FF_TYPE_ALPHA = 203,
};

constexpr FFUInt32 FF_USAGE_STANDARD = 0;
constexpr FFUInt32 FF_USAGE_FFT = 1;

// Flags of a parameter event (code 46): what the host should read again.
constexpr FFUInt64 FF_EVENT_FLAG_VISIBILITY = 0x01;
// Each flag is a single bit, so several changes fit in one eventFlags word: visibility with value
// is 0x01 | 0x04 = 0x05.
constexpr FFUInt64 FF_EVENT_FLAG_DISPLAY_NAME = 0x02;
constexpr FFUInt64 FF_EVENT_FLAG_VALUE = 0x04;
constexpr FFUInt64 FF_EVENT_FLAG_ELEMENTS = 0x08;
constexpr FFUInt32 FF_INPUT_NOTINUSE = 0;
constexpr FFUInt32 FF_INPUT_INUSE = 1;

// Packs without padding: 4 + 4 + 4 + 16 + 4 = 32 bytes. The character arrays have fixed widths,
// and a name that fills all 16 bytes leaves no room for a terminator.
struct PluginInfoStruct {
    FFUInt32 APIMajorVersion;
    FFUInt32 APIMinorVersion;
    char PluginUniqueID[4];
    char PluginName[16];
    FFUInt32 PluginType;
};

// Four bytes of padding follow FreeFrameExtendedDataSize to align the last pointer: 4 + 4 + 8 + 8
// + 4 + 4 + 8 = 40.
struct PluginExtendedInfoStruct {
    FFUInt32 PluginMajorVersion;
    FFUInt32 PluginMinorVersion;
    const char* Description;
    const char* About;
    FFUInt32 FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

// The union needs 8-byte alignment, so 4 bytes of padding follow the number and the value sits at
// offset 8.
struct SetParameterStruct {
    FFUInt32 ParameterNumber;
    FFMixed NewParameterValue;
};

struct SetBeatinfoStruct {
    float bpm;
    float barPhase;
};

struct SetHostinfoStruct {
    const char* name;
    const char* version;
};

struct RangeStruct {
    float min;
    float max;
};

// Only 4-byte members, hence no padding: the range starts at offset 4 and the record ends at 12.
struct GetRangeStruct {
    FFUInt32 parameterNumber;
    RangeStruct range;
};

struct StringBufferStruct {
    char* address;
    FFUInt32 maxToWrite;  // bytes to write at most; no terminator is written
};

struct GetStringStruct {
    FFUInt32 parameterNumber;
    StringBufferStruct stringBuffer;
};

struct GetThumbnailStruct {
    FFUInt32 width;
    FFUInt32 height;
    void* rgbaPixelBuffer;
};

struct FFGLViewportStruct {
    FFUInt32 x;
    FFUInt32 y;
    FFUInt32 width;
    FFUInt32 height;
};

// Width and Height are the part that holds the picture, HardwareWidth and HardwareHeight the
// allocated size. Texture coordinates must be scaled by their ratio: 1920 used of 2048 allocated
// ends at 0.9375.
struct FFGLTextureStruct {
    FFUInt32 Width;
    FFUInt32 Height;
    FFUInt32 HardwareWidth;
    FFUInt32 HardwareHeight;
    FFUInt32 Handle;
};

// inputTextures is an array of pointers to records, not an array of records, and numInputTextures
// bounds it.
struct ProcessOpenGLStruct {
    FFUInt32 numInputTextures;
    FFGLTextureStruct** inputTextures;
    FFUInt32 HostFBO;
};

struct ElementRef {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
};

struct SeparatorRef {
    FFUInt32 ParameterNumber;
    FFUInt32 SeparatorIndex;
};

// Two 32-bit numbers fill the first 8 bytes, so the value is aligned without padding, unlike in
// SetParameterStruct.
struct SetParameterElementValueStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
    FFMixed NewParameterValue;
};

struct ParamEventStruct {
    FFUInt32 ParameterNumber;
    FFUInt64 eventFlags;
};

struct GetParamEventsStruct {
    FFUInt32 numEvents;
    ParamEventStruct* events;
};

// These catch a changed size, not a changed order: swapping two members of equal size would still
// pass.
static_assert(sizeof(PluginInfoStruct) == 32, "layout");
static_assert(sizeof(PluginExtendedInfoStruct) == 40, "layout");
static_assert(sizeof(SetParameterStruct) == 16, "layout");
static_assert(sizeof(GetRangeStruct) == 12, "layout");
static_assert(sizeof(GetStringStruct) == 24, "layout");
static_assert(sizeof(GetThumbnailStruct) == 16, "layout");
static_assert(sizeof(FFGLTextureStruct) == 20, "layout");
static_assert(sizeof(ProcessOpenGLStruct) == 24, "layout");
static_assert(sizeof(SetParameterElementValueStruct) == 16, "layout");
static_assert(sizeof(GetParamEventsStruct) == 16, "layout");

// Clearing through the pointer first zeroes all 8 bytes, so a caller that looks at the whole word
// sees the number with a clean upper half.
inline FFMixed MakeMixed(FFUInt32 value) {
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = value;
    return m;
}

// Takes a non-const pointer, so constant strings need a cast. A literal 0 is ambiguous between the
// two overloads; pass an unsigned value or nullptr.
inline FFMixed MakeMixed(void* pointer) {
    FFMixed m;
    m.PointerValue = pointer;
    return m;
}

}  // namespace ffgl
