/*
 * Loads a plugin's shared library and wraps its one entry point, plugMain, in typed methods. Each
 * method packs its argument into an FFMixed, sends it with a function code through CallValue or
 * CallPointer and so through Call, and turns the reply into a bool, an optional or a copied value.
 * Load must succeed first; without it Call answers FF_FAIL, which the methods report as failure or
 * as an empty answer. InstantiateGL and DeinstantiateGL keep a count of live instances, and Unload
 * closes the library only when that count is zero.
 */
#include "hostkit/PluginLibrary.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

using namespace ffgl;

namespace {

// Names and labels are NUL-terminated in 2.x, but a broken plugin must not make us read forever.
constexpr size_t kMaxNameBytes = 512;
constexpr size_t kStringBufferBytes = 512;

// Float replies arrive as raw bits in UIntValue, so they are copied and not converted: 0x3F800000
// becomes 1.0f, where a cast would give 1065353216.0f.
float FloatFromBits(FFUInt32 bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// The inverse, for floats sent to the plugin: 0.5f travels as 0x3F000000.
FFUInt32 BitsFromFloat(float f) {
    FFUInt32 bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// Clears through the pointer, the wider member on 64-bit, so that writing only UIntValue
// afterwards leaves no stray upper bytes for a reader of PointerValue.
FFMixed Zeroed() {
    FFMixed m;
    m.PointerValue = nullptr;
    return m;
}

}  // namespace

PluginLibrary::~PluginLibrary() {
    Unload();
}

// The source is left with a null handle and a zero count, so its destructor does not close the
// library that now belongs to this object.
PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : path(std::move(other.path)),
      handle(std::exchange(other.handle, nullptr)),
      plugMain(std::exchange(other.plugMain, nullptr)),
      setLogCallback(std::exchange(other.setLogCallback, nullptr)),
      liveInstances(std::exchange(other.liveInstances, 0)) {}

// Closes this object's own library before taking the other's. Without the self check, assigning an
// object to itself would unload the library and lose the handle.
PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
    if (this != &other) {
        Unload();
        path = std::move(other.path);
        handle = std::exchange(other.handle, nullptr);
        plugMain = std::exchange(other.plugMain, nullptr);
        setLogCallback = std::exchange(other.setLogCallback, nullptr);
        liveInstances = std::exchange(other.liveInstances, 0);
    }
    return *this;
}

// Drops the current library first, so a failed Load leaves the object empty and not on the old
// plugin. The members are set only once plugMain has been found. error may be null.
bool PluginLibrary::Load(const std::string& file, std::string* error) {
    Unload();
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (file.empty()) return fail("no plugin path given");
    struct stat st {};
    if (stat(file.c_str(), &st) != 0)
        return fail("cannot open plugin '" + file + "': " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail("plugin '" + file + "' is not a regular file");

#ifdef _WIN32
    // A Windows host loads the DLL by path and looks up plugMain (and SetLogCallback) by name.
    // Without a folder LoadLibrary would search the system folders instead of opening this file.
    const std::string openPath = file.find_first_of("/\\:") == std::string::npos ? ".\\" + file : file;
    // Keeps Windows from opening a dialog for a missing dependency, which would block a
    // command-line run. The old mode is put back right after the load.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE lib = LoadLibraryA(openPath.c_str());
    // Read before SetErrorMode runs, since a later system call may replace the last error.
    const DWORD loadError = GetLastError();
    SetErrorMode(oldMode);
    if (!lib) {
        char message[256] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, loadError, 0, message,
                       sizeof(message), nullptr);
        std::string why = message;
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
        return fail("plugin '" + file + "' is not a loadable library: LoadLibrary error " + std::to_string(loadError) +
                    (why.empty() ? "" : " (" + why + ")"));
    }
    FARPROC entry = GetProcAddress(lib, "plugMain");
    if (!entry) {
        // The handle is not stored yet, so Unload would not release it.
        FreeLibrary(lib);
        return fail("plugin '" + file + "' does not export plugMain, so it is not an FFGL plugin");
    }
    path = file;
    handle = lib;
    plugMain = reinterpret_cast<PlugMainFunc>(reinterpret_cast<void*>(entry));
    // Optional export: when it is missing the pointer is null and SetLogCallback does nothing.
    setLogCallback =
        reinterpret_cast<void (*)(LogCallbackFunc)>(reinterpret_cast<void*>(GetProcAddress(lib, "SetLogCallback")));
    liveInstances = 0;
    return true;
#else
    // Without a slash dlopen would search the library path instead of opening this file.
    const std::string openPath = file.find('/') == std::string::npos ? "./" + file : file;
    // Clears any older error, so that the text read after a failed dlopen belongs to this call.
    dlerror();
    // RTLD_NOW makes unresolved functions fail here with a message and not at their first call.
    // RTLD_LOCAL keeps the plugin's symbols from satisfying those of libraries loaded later.
    void* lib = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        return fail("plugin '" + file + "' is not a loadable library: " + (why ? why : "unknown dlopen error"));
    }
    dlerror();
    void* entry = dlsym(lib, "plugMain");
    if (!entry) {
        // Closed here because the handle is not stored yet and Unload would not see it.
        dlclose(lib);
        return fail("plugin '" + file + "' does not export plugMain, so it is not an FFGL plugin");
    }
    path = file;
    handle = lib;
    plugMain = reinterpret_cast<PlugMainFunc>(entry);
    setLogCallback = reinterpret_cast<void (*)(LogCallbackFunc)>(dlsym(lib, "SetLogCallback"));
    liveInstances = 0;
    return true;
#endif
}

// Forgets the library in either case: if instances are still live it stays mapped, and this object
// can no longer close it. No FF_DEINITIALISE is sent, so a caller who wants one must call
// Deinitialise before this.
void PluginLibrary::Unload() {
    // Live instances point into the library's code: leave it mapped rather than crash later.
#ifdef _WIN32
    if (handle && liveInstances == 0) FreeLibrary(static_cast<HMODULE>(handle));
#else
    if (handle && liveInstances == 0) dlclose(handle);
#endif
    handle = nullptr;
    plugMain = nullptr;
    setLogCallback = nullptr;
    liveInstances = 0;
    path.clear();
}

void PluginLibrary::SetLogCallback(LogCallbackFunc callback) const {
    if (setLogCallback) setLogCallback(callback);
}

// With no library loaded the answer is FF_FAIL in a zeroed FFMixed, so callers need no separate
// check: integer replies compare equal to FF_FAIL and pointer replies are caught by IsFailPointer.
FFMixed PluginLibrary::Call(FFUInt32 code, FFMixed input, FFInstanceID instance) const {
    if (!plugMain) {
        FFMixed fail = Zeroed();
        fail.UIntValue = FF_FAIL;
        return fail;
    }
    return plugMain(code, input, instance);
}

// For codes whose argument is a plain number, such as a parameter index; codes that take no
// argument get 0.
FFMixed PluginLibrary::CallValue(FFUInt32 code, FFUInt32 value, FFInstanceID instance) const {
    FFMixed input = Zeroed();
    input.UIntValue = value;
    return Call(code, input, instance);
}

// For codes that take a struct. Callers pass the address of a local, which is valid only until the
// call returns.
FFMixed PluginLibrary::CallPointer(FFUInt32 code, void* pointer, FFInstanceID instance) const {
    FFMixed input = Zeroed();
    input.PointerValue = pointer;
    return Call(code, input, instance);
}

// A plugin reports failure in the 32-bit member, so on a 64-bit machine the pointer may read as
// 0x00000000FFFFFFFF and not as all ones. Null counts as failure too.
bool PluginLibrary::IsFailPointer(const void* pointer) {
    const auto bits = reinterpret_cast<std::uintptr_t>(pointer);
    return bits == 0 || bits == 0xFFFFFFFFu;
}

// Copies the text, because the memory belongs to the plugin and a later call may overwrite it.
// Text longer than maxBytes is cut, and an empty string is a valid answer, distinct from nullopt.
std::optional<std::string> PluginLibrary::StringResult(FFMixed result, size_t maxBytes) const {
    if (IsFailPointer(result.PointerValue)) return std::nullopt;
    const char* text = static_cast<const char*>(result.PointerValue);
    return std::string(text, strnlen(text, maxBytes));
}

// For codes where the host supplies the buffer, unlike StringResult, where the plugin returns its
// own pointer. At most 511 bytes come back.
std::optional<std::string> PluginLibrary::StringStructCall(FFUInt32 code, FFInstanceID instance,
                                                           FFUInt32 index) const {
    // The plugin writes no terminator: zero the buffer and offer one byte less.
    char buffer[kStringBufferBytes] = {};
    GetStringStruct request{};
    request.parameterNumber = index;
    request.stringBuffer.address = buffer;
    request.stringBuffer.maxToWrite = sizeof(buffer) - 1;
    if (!Succeeded(CallPointer(code, &request, instance))) return std::nullopt;
    return std::string(buffer, strnlen(buffer, sizeof(buffer) - 1));
}

// The reply points at the plugin's own struct, so the fields are copied out. The ID and name may
// fill their arrays with no terminator, hence the strnlen bounded by each array's size.
std::optional<PluginIdentity> PluginLibrary::Info() const {
    const FFMixed result = CallValue(FF_GET_INFO, 0);
    if (IsFailPointer(result.PointerValue)) return std::nullopt;
    const auto* info = static_cast<const PluginInfoStruct*>(result.PointerValue);
    PluginIdentity id;
    id.apiMajor = info->APIMajorVersion;
    id.apiMinor = info->APIMinorVersion;
    id.uniqueId.assign(info->PluginUniqueID, strnlen(info->PluginUniqueID, sizeof(info->PluginUniqueID)));
    id.name.assign(info->PluginName, strnlen(info->PluginName, sizeof(info->PluginName)));
    id.type = info->PluginType;
    return id;
}

std::optional<PluginExtendedInfo> PluginLibrary::ExtendedInfo() const {
    const FFMixed result = CallValue(FF_GET_EXTENDED_INFO, 0);
    if (IsFailPointer(result.PointerValue)) return std::nullopt;
    const auto* info = static_cast<const PluginExtendedInfoStruct*>(result.PointerValue);
    PluginExtendedInfo ext;
    ext.versionMajor = info->PluginMajorVersion;
    ext.versionMinor = info->PluginMinorVersion;
    // Both texts are optional: a missing one stays empty and does not fail the whole answer.
    // Longer ones are cut at 4096 bytes.
    if (!IsFailPointer(info->Description)) ext.description.assign(info->Description, strnlen(info->Description, 4096));
    if (!IsFailPointer(info->About)) ext.about.assign(info->About, strnlen(info->About, 4096));
    return ext;
}

bool PluginLibrary::InitialiseV2() const {
    return Succeeded(CallValue(FF_INITIALISE_V2, 0));
}

bool PluginLibrary::Deinitialise() const {
    return Succeeded(CallValue(FF_DEINITIALISE, 0));
}

// A refusal and an answer of 0 both come back as 0, so a caller can test the result for non-zero
// but cannot tell the two apart.
FFUInt32 PluginLibrary::Capability(FFUInt32 capability) const {
    const FFUInt32 answer = CallValue(FF_GET_PLUGIN_CAPS, capability).UIntValue;
    return answer == FF_FAIL ? 0 : answer;
}

// Zero is a real answer, a plugin without parameters; nullopt means the plugin refused the
// question.
std::optional<FFUInt32> PluginLibrary::NumParameters() const {
    const FFUInt32 count = CallValue(FF_GET_NUM_PARAMETERS, 0).UIntValue;
    if (count == FF_FAIL) return std::nullopt;
    return count;
}

std::optional<std::string> PluginLibrary::ParameterName(FFUInt32 index) const {
    return StringResult(CallValue(FF_GET_PARAMETER_NAME, index), kMaxNameBytes);
}

std::optional<FFUInt32> PluginLibrary::ParameterType(FFUInt32 index) const {
    const FFUInt32 type = CallValue(FF_GET_PARAMETER_TYPE, index).UIntValue;
    if (type == FF_FAIL) return std::nullopt;
    return type;
}

// The bits are compared before they become a float. FF_FAIL's pattern, all ones, is a NaN, so no
// ordinary number is mistaken for a refusal.
std::optional<float> PluginLibrary::ParameterDefault(FFUInt32 index) const {
    const FFUInt32 bits = CallValue(FF_GET_PARAMETER_DEFAULT, index).UIntValue;
    if (bits == FF_FAIL) return std::nullopt;
    return FloatFromBits(bits);
}

// Sends the same code as ParameterDefault but reads the reply as a pointer. Use it for text and
// file parameters only: on a numeric one, the bits of the default would be followed as an address.
std::optional<std::string> PluginLibrary::ParameterDefaultText(FFUInt32 index) const {
    return StringResult(CallValue(FF_GET_PARAMETER_DEFAULT, index), 64 * 1024);
}

// The plugin fills in request.range, and the reply itself only says whether it did.
std::optional<RangeStruct> PluginLibrary::ParameterRange(FFUInt32 index) const {
    GetRangeStruct request{};
    request.parameterNumber = index;
    if (!Succeeded(CallPointer(FF_GET_RANGE, &request))) return std::nullopt;
    return request.range;
}

// Asked without an instance, while ParameterDisplayName passes one on.
std::optional<std::string> PluginLibrary::ParameterGroup(FFUInt32 index) const {
    return StringStructCall(FF_GET_PARAM_GROUP, nullptr, index);
}

std::optional<std::string> PluginLibrary::ParameterDisplayName(FFInstanceID instance, FFUInt32 index) const {
    return StringStructCall(FF_GET_PARAM_DISPLAY_NAME, instance, index);
}

// Any non-zero answer counts as visible. nullopt leaves it to the caller to decide what a plugin
// without this code means.
std::optional<bool> PluginLibrary::ParameterVisible(FFInstanceID instance, FFUInt32 index) const {
    const FFUInt32 answer = CallValue(FF_GET_PRAMETER_VISIBILITY, index, instance).UIntValue;
    if (answer == FF_FAIL) return std::nullopt;
    return answer != 0;
}

std::optional<std::string> PluginLibrary::ParameterDisplay(FFInstanceID instance, FFUInt32 index,
                                                           size_t maxBytes) const {
    return StringResult(CallValue(FF_GET_PARAMETER_DISPLAY, index, instance), maxBytes);
}

// The instance's current value, decoded like ParameterDefault, with the bits checked for FF_FAIL
// first.
std::optional<float> PluginLibrary::ParameterValue(FFInstanceID instance, FFUInt32 index) const {
    const FFUInt32 bits = CallValue(FF_GET_PARAMETER, index, instance).UIntValue;
    if (bits == FF_FAIL) return std::nullopt;
    return FloatFromBits(bits);
}

// The struct goes by address and the float inside it as bits. Zeroed clears the rest of the union,
// which on 64-bit is wider than the float.
bool PluginLibrary::SetParameter(FFInstanceID instance, FFUInt32 index, float value) const {
    SetParameterStruct request{};
    request.ParameterNumber = index;
    request.NewParameterValue = Zeroed();
    request.NewParameterValue.UIntValue = BitsFromFloat(value);
    return Succeeded(CallPointer(FF_SET_PARAMETER, &request, instance));
}

// Same code as SetParameter, with a pointer in place of the bits, so the parameter's type must
// match the method called. The plugin gets the caller's own characters, not a copy; the cast is
// there because the field is not const.
bool PluginLibrary::SetParameterText(FFInstanceID instance, FFUInt32 index, const std::string& text) const {
    SetParameterStruct request{};
    request.ParameterNumber = index;
    request.NewParameterValue.PointerValue = const_cast<char*>(text.c_str());
    return Succeeded(CallPointer(FF_SET_PARAMETER, &request, instance));
}

std::optional<FFUInt32> PluginLibrary::NumParameterElements(FFInstanceID instance, FFUInt32 index) const {
    const FFUInt32 count = CallValue(FF_GET_NUM_PARAMETER_ELEMENTS, index, instance).UIntValue;
    if (count == FF_FAIL) return std::nullopt;
    return count;
}

// The question needs two numbers, parameter and element, so they travel as a pair by address.
std::optional<std::string> PluginLibrary::ParameterElementName(FFInstanceID instance, FFUInt32 index,
                                                               FFUInt32 element) const {
    ElementRef ref{index, element};
    return StringResult(CallPointer(FF_GET_PARAMETER_ELEMENT_NAME, &ref, instance), kMaxNameBytes);
}

std::optional<float> PluginLibrary::ParameterElementValue(FFInstanceID instance, FFUInt32 index,
                                                          FFUInt32 element) const {
    ElementRef ref{index, element};
    const FFUInt32 bits = CallPointer(FF_GET_PARAMETER_ELEMENT_VALUE, &ref, instance).UIntValue;
    if (bits == FF_FAIL) return std::nullopt;
    return FloatFromBits(bits);
}

std::optional<FFUInt32> PluginLibrary::ParameterUsage(FFUInt32 index) const {
    const FFUInt32 usage = CallValue(FF_GET_PARAMETER_USAGE, index).UIntValue;
    if (usage == FF_FAIL) return std::nullopt;
    return usage;
}

// Returns the element indices that a separator is drawn before. A separator the plugin refuses to
// describe is skipped, so the list may be shorter than the count: three announced and one refused
// gives two entries.
std::vector<FFUInt32> PluginLibrary::ParameterSeparators(FFUInt32 index) const {
    std::vector<FFUInt32> out;
    const FFUInt32 count = CallValue(FF_GET_NUM_ELEMENT_SEPARATORS, index).UIntValue;
    // Plugins without separators answer 0, older ones FF_FAIL; a huge count is a broken answer.
    if (count == FF_FAIL || count > 4096) return out;
    for (FFUInt32 i = 0; i < count; ++i) {
        SeparatorRef ref{index, i};
        const FFUInt32 before = CallPointer(FF_GET_SEPARATOR_ELEMENT_INDEX, &ref).UIntValue;
        if (before != FF_FAIL) out.push_back(before);
    }
    return out;
}

// Writes one element, so filling a buffer parameter takes one call per float.
bool PluginLibrary::SetParameterElement(FFInstanceID instance, FFUInt32 index, FFUInt32 element, float value) const {
    SetParameterElementValueStruct request{};
    request.ParameterNumber = index;
    request.ElementNumber = element;
    request.NewParameterValue = Zeroed();
    request.NewParameterValue.UIntValue = BitsFromFloat(value);
    return Succeeded(CallPointer(FF_SET_PARAMETER_ELEMENT_VALUE, &request, instance));
}

// Asks twice: first with a null array to learn the count, then with an array of that size to be
// filled. No events gives an empty vector; a refusal of either call gives nullopt.
std::optional<std::vector<ParamEventStruct>> PluginLibrary::ParameterEvents(FFInstanceID instance) const {
    GetParamEventsStruct request{};
    request.numEvents = 0;
    request.events = nullptr;
    if (!Succeeded(CallPointer(FF_GET_PARAMETER_EVENTS, &request, instance))) return std::nullopt;
    std::vector<ParamEventStruct> events;
    // At most one entry per parameter; a larger count is a broken answer and is capped.
    const FFUInt32 count = std::min<FFUInt32>(request.numEvents, 4096);
    if (count == 0) return events;
    events.resize(count);
    request.numEvents = count;
    request.events = events.data();
    if (!Succeeded(CallPointer(FF_GET_PARAMETER_EVENTS, &request, instance))) return std::nullopt;
    // The second call may report another count. If 5 were announced and 3 delivered, the two
    // unused entries are dropped; a count above the array's size is clipped, so that no blank
    // events are added.
    events.resize(std::min<FFUInt32>(request.numEvents, count));
    return events;
}

bool PluginLibrary::SetSampleRate(FFInstanceID instance, FFUInt32 rate) const {
    return Succeeded(CallValue(FF_SET_SAMPLERATE, rate, instance));
}

// The viewport is copied because CallPointer takes a non-const pointer. Only a successful call
// raises the live count, and each instance returned should go back through DeinstantiateGL, or
// Unload will leave the library mapped.
FFInstanceID PluginLibrary::InstantiateGL(const FFGLViewportStruct& viewport) {
    FFGLViewportStruct copy = viewport;
    const FFMixed result = CallPointer(FF_INSTANTIATE_GL, &copy);
    if (IsFailPointer(result.PointerValue)) return nullptr;
    ++liveInstances;
    return result.PointerValue;
}

bool PluginLibrary::DeinstantiateGL(FFInstanceID instance) {
    if (!instance) return false;
    // A refused deinstantiation leaves the instance counted, so the library stays mapped.
    if (!Succeeded(CallValue(FF_DEINSTANTIATE_GL, 0, instance))) return false;
    // The guard keeps the count from passing below zero, which Unload would take for live
    // instances.
    if (liveInstances > 0) --liveInstances;
    return true;
}

// The frame is passed on without a copy, so the plugin works on the caller's own struct.
bool PluginLibrary::ProcessOpenGL(FFInstanceID instance, ProcessOpenGLStruct& frame) const {
    return Succeeded(CallPointer(FF_PROCESS_OPENGL, &frame, instance));
}

bool PluginLibrary::Resize(FFInstanceID instance, const FFGLViewportStruct& viewport) const {
    FFGLViewportStruct copy = viewport;
    return Succeeded(CallPointer(FF_RESIZE, &copy, instance));
}

// The plugin expects the address of a double, not its bits, so a local copy supplies one.
bool PluginLibrary::SetTime(FFInstanceID instance, double seconds) const {
    double value = seconds;
    return Succeeded(CallPointer(FF_SET_TIME, &value, instance));
}

bool PluginLibrary::SetBeatInfo(FFInstanceID instance, float bpm, float barPhase) const {
    SetBeatinfoStruct beat{bpm, barPhase};
    return Succeeded(CallPointer(FF_SET_BEATINFO, &beat, instance));
}

// Only the two pointers are put in the struct, so both strings must stay valid during the call.
bool PluginLibrary::SetHostInfo(FFInstanceID instance, const char* name, const char* version) const {
    SetHostinfoStruct host{name, version};
    return Succeeded(CallPointer(FF_SET_HOSTINFO, &host, instance));
}

bool PluginLibrary::Connect(FFInstanceID instance) const {
    return Succeeded(CallValue(FF_CONNECT, 0, instance));
}

bool PluginLibrary::Disconnect(FFInstanceID instance) const {
    return Succeeded(CallValue(FF_DISCONNECT, 0, instance));
}

// Only FF_INPUT_INUSE counts as in use; another answer gives false, and a refusal gives nullopt.
std::optional<bool> PluginLibrary::InputInUse(FFInstanceID instance, FFUInt32 input) const {
    const FFUInt32 answer = CallValue(FF_GET_INPUT_STATUS, input, instance).UIntValue;
    if (answer == FF_FAIL) return std::nullopt;
    return answer == FF_INPUT_INUSE;
}
