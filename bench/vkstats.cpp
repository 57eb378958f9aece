// Compiles one fragment shader (SPIR-V) into a graphics pipeline on the first Vulkan device and prints
// the compiler's statistics for the fragment stage as one JSON object (VK_KHR_pipeline_executable_properties).
// bench/shader-cost.sh runs it on Mesa's AMD driver without a GPU (RADV_FORCE_FAMILY gives a null device).
//
//   vkstats VERT.spv FRAG.spv OUTPUTS BINDING... (each binding: "u" a uniform block, "s" a sampler2D;
//   numbered from 0 in set 0)
#include <vulkan/vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Ends the process with status 1 through std::exit, so callers need no error path. Vulkan objects
// made up to that point are not destroyed by this code; they go with the process.
[[noreturn]] void Die(const char* what, VkResult r) {
    std::fprintf(stderr, "vkstats: %s failed (VkResult %d)\n", what, static_cast<int>(r));
    std::exit(1);
}
// Passes VK_SUCCESS and nothing else. Positive codes such as VK_INCOMPLETE also end the program,
// which matters for the two-call queries below: a list that grew between the calls is a failure,
// not a short result.
void Check(VkResult r, const char* what) {
    if (r != VK_SUCCESS) Die(what, r);
}

// Reads in binary mode so that no byte of the SPIR-V is translated. A file that cannot be opened
// ends the program, while an empty one gives an empty vector.
std::vector<char> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vkstats: cannot read %s\n", path);
        std::exit(1);
    }
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Wraps SPIR-V bytes in a shader module. codeSize counts bytes, not words, and Vulkan requires it
// to be a multiple of 4. The caller owns the result and destroys it before the device.
VkShaderModule Module(VkDevice device, const std::vector<char>& code) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = code.size();
    info.pCode = reinterpret_cast<const std::uint32_t*>(code.data());
    VkShaderModule module = VK_NULL_HANDLE;
    Check(vkCreateShaderModule(device, &info, nullptr, &module), "vkCreateShaderModule");
    return module;
}

// Returns s as a quoted JSON string. Quotes and backslashes get a backslash, so a"b becomes
// "a\"b", and control characters are dropped rather than encoded. s must be a null-terminated
// string.
std::string Json(const char* s) {
    std::string out = "\"";
    for (; *s; ++s) {
        if (*s == '"' || *s == '\\') out += '\\';
        // The cast keeps bytes from 0x80 up, such as those of UTF-8 text. Where char is signed
        // they would compare as negative and be dropped.
        if (static_cast<unsigned char>(*s) >= 0x20) out += *s;
    }
    return out + "\"";
}

}  // namespace

// Lines of the last internal representation (the final code) that are image instructions; -1 when the
// driver offers none.
long long CountImageOps(VkDevice device, const VkPipelineExecutableInfoKHR& einfo) {
    // The query takes three calls: one for the number of representations, one with pData null for
    // the size of each, and one that fills the buffers. A failure at any of them returns -1, so
    // the rest of the statistics can still be printed.
    auto getReprs = reinterpret_cast<PFN_vkGetPipelineExecutableInternalRepresentationsKHR>(
        vkGetDeviceProcAddr(device, "vkGetPipelineExecutableInternalRepresentationsKHR"));
    if (!getReprs) return -1;
    std::uint32_t count = 0;
    if (getReprs(device, &einfo, &count, nullptr) != VK_SUCCESS || count == 0) return -1;
    std::vector<VkPipelineExecutableInternalRepresentationKHR> reprs(count);
    for (auto& r : reprs) r.sType = VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_INTERNAL_REPRESENTATION_KHR;
    if (getReprs(device, &einfo, &count, reprs.data()) != VK_SUCCESS) return -1;
    // The buffers in texts must outlive the last getReprs call and the scan below, since reprs
    // only points into them.
    std::vector<std::vector<char>> texts(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The extra byte stays '\0' because dataSize still excludes it, so the scan below finds an
        // end even if the driver's text has none.
        texts[i].resize(reprs[i].dataSize + 1, '\0');
        reprs[i].pData = texts[i].data();
    }
    if (getReprs(device, &einfo, &count, reprs.data()) != VK_SUCCESS) return -1;
    // The assembly when the driver gives it, else the last (the most lowered) representation.
    std::uint32_t pick = count - 1;
    // Falls back on index count - 1, which is valid because a count of 0 has already returned.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (std::string(reprs[i].name) == "Assembly") pick = i;
    }
    long long ops = 0;
    std::string line;
    // Collects characters into line and tests it at each newline and once more at the terminator,
    // so a last line without a newline counts too. The match is by substring: image_sample_lz and
    // image_gather4 both count. A text with one of each and a v_add line between them gives 2.
    for (const char* c = texts[pick].data();; ++c) {
        if (*c == '\n' || *c == '\0') {
            for (const char* op : {"image_sample", "image_load", "image_gather"}) {
                if (line.find(op) != std::string::npos) {
                    ++ops;
                    // One line counts once, even if it contains more than one of the names.
                    break;
                }
            }
            line.clear();
            if (*c == '\0') break;
        } else {
            line += *c;
        }
    }
    return ops;
}

int main(int argc, char** argv) {
    // The three fixed arguments are required; the binding list may be empty, for a shader that
    // uses no resources.
    if (argc < 4) {
        std::fprintf(stderr, "usage: vkstats VERT.spv FRAG.spv OUTPUTS [u|s]...\n");
        return 2;
    }
    const std::vector<char> vert = ReadFile(argv[1]);
    const std::vector<char> frag = ReadFile(argv[2]);
    const int outputs = std::atoi(argv[3]);
    // atoi gives 0 for text that is not a number, so that is rejected here as well.
    if (outputs < 1 || outputs > 8) return 2;

    VkApplicationInfo app{};

    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    // Version 1.1 has the extended physical-device queries in core, which the
    // executable-properties extension depends on. With 1.0 an instance extension would have to be
    // enabled for them.
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ici{};
    ici.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ici.pApplicationInfo = &app;
    VkInstance instance = VK_NULL_HANDLE;
    Check(vkCreateInstance(&ici, nullptr, &instance), "vkCreateInstance");
    std::uint32_t count = 0;
    Check(vkEnumeratePhysicalDevices(instance, &count, nullptr), "vkEnumeratePhysicalDevices");
    if (count == 0) {
        std::fprintf(stderr, "vkstats: no Vulkan device\n");
        return 1;
    }
    std::vector<VkPhysicalDevice> physicals(count);
    Check(vkEnumeratePhysicalDevices(instance, &count, physicals.data()), "vkEnumeratePhysicalDevices");
    VkPhysicalDevice physical = physicals[0];
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(physical, &props);

    VkPhysicalDevicePipelineExecutablePropertiesFeaturesKHR execFeature{};
    execFeature.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PIPELINE_EXECUTABLE_PROPERTIES_FEATURES_KHR;
    // The feature must be switched on as well as the extension named below, and it takes effect
    // through dci.pNext. On a device without either, vkCreateDevice fails and Check ends the
    // program.
    execFeature.pipelineExecutableInfo = VK_TRUE;
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo qci{};
    qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    // The queue is there for device creation alone. No command is ever submitted, so it does not
    // matter what family 0 can do.
    qci.queueFamilyIndex = 0;
    qci.queueCount = 1;
    qci.pQueuePriorities = &priority;
    const char* extensions[] = {VK_KHR_PIPELINE_EXECUTABLE_PROPERTIES_EXTENSION_NAME};
    VkDeviceCreateInfo dci{};
    dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    dci.pNext = &execFeature;
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    dci.enabledExtensionCount = 1;
    dci.ppEnabledExtensionNames = extensions;
    VkDevice device = VK_NULL_HANDLE;
    Check(vkCreateDevice(physical, &dci, nullptr, &device), "vkCreateDevice");

    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (int i = 4; i < argc; ++i) {
        VkDescriptorSetLayoutBinding b{};
        // The position on the command line is the binding number, with argv[4] as binding 0. For
        // example "u s s" makes binding 0 a uniform block and bindings 1 and 2 samplers. These
        // must agree with the bindings the fragment shader declares in set 0.
        b.binding = static_cast<std::uint32_t>(i - 4);
        // Looks at the first letter only: anything that does not start with 'u' becomes a sampler.
        b.descriptorType = argv[i][0] == 'u' ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        b.descriptorCount = 1;
        b.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
        bindings.push_back(b);
    }
    VkDescriptorSetLayoutCreateInfo dsl{};
    dsl.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    dsl.bindingCount = static_cast<std::uint32_t>(bindings.size());
    dsl.pBindings = bindings.data();
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    Check(vkCreateDescriptorSetLayout(device, &dsl, nullptr, &setLayout), "vkCreateDescriptorSetLayout");
    VkPipelineLayoutCreateInfo plci{};
    plci.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    plci.setLayoutCount = 1;
    plci.pSetLayouts = &setLayout;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    Check(vkCreatePipelineLayout(device, &plci, nullptr, &layout), "vkCreatePipelineLayout");

    std::vector<VkAttachmentDescription> attachments(static_cast<size_t>(outputs));
    std::vector<VkAttachmentReference> refs(static_cast<size_t>(outputs));
    // Attachment i receives the fragment output at location i, so OUTPUTS should cover the
    // locations the shader writes. No image or framebuffer is ever made: the render pass just
    // tells the compiler the number and format of the targets.
    for (int i = 0; i < outputs; ++i) {
        VkAttachmentDescription& a = attachments[static_cast<size_t>(i)];
        a.format = VK_FORMAT_R8G8B8A8_UNORM;
        a.samples = VK_SAMPLE_COUNT_1_BIT;
        a.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        a.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        a.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        refs[static_cast<size_t>(i)] = {static_cast<std::uint32_t>(i), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    }
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = static_cast<std::uint32_t>(outputs);
    subpass.pColorAttachments = refs.data();
    VkRenderPassCreateInfo rpci{};
    rpci.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    rpci.attachmentCount = static_cast<std::uint32_t>(outputs);
    rpci.pAttachments = attachments.data();
    rpci.subpassCount = 1;
    rpci.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    Check(vkCreateRenderPass(device, &rpci, nullptr, &renderPass), "vkCreateRenderPass");

    VkShaderModule vs = Module(device, vert);
    VkShaderModule fs = Module(device, frag);
    VkPipelineShaderStageCreateInfo stages[2]{};
    // Both modules must have an entry point called main.
    stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, vs, "main", nullptr};
    stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, fs, "main", nullptr};
    // Describes one vec4 at location 0, 16 bytes apart, which is what the vertex shader may take
    // as input. No buffer is bound, as nothing is drawn.
    VkVertexInputBindingDescription vib{0, 16, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription via{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0};
    VkPipelineVertexInputStateCreateInfo vi{};
    vi.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vi.vertexBindingDescriptionCount = 1;
    vi.pVertexBindingDescriptions = &vib;
    vi.vertexAttributeDescriptionCount = 1;
    vi.pVertexAttributeDescriptions = &via;
    VkPipelineInputAssemblyStateCreateInfo ia{};
    ia.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    // The size is fixed in the pipeline because no dynamic state is declared; nothing is
    // rasterised with it.
    VkViewport viewport{0, 0, 1920, 1080, 0, 1};
    VkRect2D scissor{{0, 0}, {1920, 1080}};
    VkPipelineViewportStateCreateInfo vp{};
    vp.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    vp.viewportCount = 1;
    vp.pViewports = &viewport;
    vp.scissorCount = 1;
    vp.pScissors = &scissor;
    // The zeroed fields matter too: rasterizerDiscardEnable stays off, since with it on the
    // fragment stage would have no effect and could be left out. lineWidth must be 1.0 unless the
    // wide-lines feature is enabled.
    VkPipelineRasterizationStateCreateInfo rs{};
    rs.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{};
    ms.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    std::vector<VkPipelineColorBlendAttachmentState> blends(static_cast<size_t>(outputs));
    // Blending stays off, but all four channels are written. With a zero mask the driver could
    // remove the outputs and the code that computes them, and the statistics would no longer
    // describe the whole shader.
    for (auto& b : blends) b.colorWriteMask = 0xF;
    VkPipelineColorBlendStateCreateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    cb.attachmentCount = static_cast<std::uint32_t>(outputs);
    cb.pAttachments = blends.data();
    VkGraphicsPipelineCreateInfo gpci{};
    gpci.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    // Both captures have to be requested at creation. The first allows the statistics query, the
    // second the code text that CountImageOps reads.
    gpci.flags = VK_PIPELINE_CREATE_CAPTURE_STATISTICS_BIT_KHR | VK_PIPELINE_CREATE_CAPTURE_INTERNAL_REPRESENTATIONS_BIT_KHR;
    gpci.stageCount = 2;
    gpci.pStages = stages;
    gpci.pVertexInputState = &vi;
    gpci.pInputAssemblyState = &ia;
    gpci.pViewportState = &vp;
    gpci.pRasterizationState = &rs;
    gpci.pMultisampleState = &ms;
    gpci.pColorBlendState = &cb;
    gpci.layout = layout;
    gpci.renderPass = renderPass;
    VkPipeline pipeline = VK_NULL_HANDLE;
    Check(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &gpci, nullptr, &pipeline), "vkCreateGraphicsPipelines");

    // Extension entry points are fetched from the device at run time, as the Vulkan loader need
    // not export them.
    auto getExecProps = reinterpret_cast<PFN_vkGetPipelineExecutablePropertiesKHR>(
        vkGetDeviceProcAddr(device, "vkGetPipelineExecutablePropertiesKHR"));
    auto getExecStats = reinterpret_cast<PFN_vkGetPipelineExecutableStatisticsKHR>(
        vkGetDeviceProcAddr(device, "vkGetPipelineExecutableStatisticsKHR"));
    if (!getExecProps || !getExecStats) {
        std::fprintf(stderr, "vkstats: the device has no pipeline executable statistics\n");
        return 1;
    }
    VkPipelineInfoKHR pinfo{};
    pinfo.sType = VK_STRUCTURE_TYPE_PIPELINE_INFO_KHR;
    pinfo.pipeline = pipeline;
    std::uint32_t execCount = 0;
    Check(getExecProps(device, &pinfo, &execCount, nullptr), "vkGetPipelineExecutablePropertiesKHR");
    std::vector<VkPipelineExecutablePropertiesKHR> execs(execCount);
    // Each element needs its sType before the call that fills the array.
    for (auto& x : execs) x.sType = VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_PROPERTIES_KHR;
    Check(getExecProps(device, &pinfo, &execCount, execs.data()), "vkGetPipelineExecutablePropertiesKHR");

    std::string out = "{\"device\":" + Json(props.deviceName) + ",\"stats\":{";
    bool first = true;
    for (std::uint32_t e = 0; e < execCount; ++e) {
        // A pipeline can consist of several executables. The vertex ones are skipped and the loop
        // ends after the first that covers the fragment stage; if none does, "stats" is an empty
        // object.
        if (!(execs[e].stages & VK_SHADER_STAGE_FRAGMENT_BIT)) continue;
        // Goes out ahead of the driver's statistics, so each of those follows a comma.
        out += "\"subgroup_size\":" + std::to_string(execs[e].subgroupSize);
        first = false;
        VkPipelineExecutableInfoKHR einfo{};
        einfo.sType = VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_INFO_KHR;
        einfo.pipeline = pipeline;
        einfo.executableIndex = e;
        std::uint32_t statCount = 0;
        Check(getExecStats(device, &einfo, &statCount, nullptr), "vkGetPipelineExecutableStatisticsKHR");
        std::vector<VkPipelineExecutableStatisticKHR> stats(statCount);
        for (auto& x : stats) x.sType = VK_STRUCTURE_TYPE_PIPELINE_EXECUTABLE_STATISTIC_KHR;
        Check(getExecStats(device, &einfo, &statCount, stats.data()), "vkGetPipelineExecutableStatisticsKHR");
        for (const auto& s : stats) {
            char value[64];
            // The value is a union, and format tells which member is set; the default case prints
            // the 64-bit float. Values go out unquoted as JSON numbers, a boolean as 0 or 1. The
            // longest 64-bit integer takes 20 characters, well within the buffer.
            switch (s.format) {
            case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_BOOL32_KHR: std::snprintf(value, sizeof(value), "%u", s.value.b32); break;
            case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_INT64_KHR: std::snprintf(value, sizeof(value), "%lld", static_cast<long long>(s.value.i64)); break;
            case VK_PIPELINE_EXECUTABLE_STATISTIC_FORMAT_UINT64_KHR: std::snprintf(value, sizeof(value), "%llu", static_cast<unsigned long long>(s.value.u64)); break;
            default: std::snprintf(value, sizeof(value), "%g", s.value.f64); break;
            }
            out += (first ? "" : ",") + Json(s.name) + ":" + value;
            first = false;
        }
        // Image operations of the compiled code, for the texture-rate term: instruction lines of the
        // final code that sample, load or gather (loops are unrolled, so each line runs once).
        const long long imageOps = CountImageOps(device, einfo);
        // A result of -1 leaves the key out, so a reader can tell "not available" from a real
        // count of 0.
        if (imageOps >= 0) out += ",\"Image Ops\":" + std::to_string(imageOps);
        break;
    }
    out += "}}";
    std::puts(out.c_str());

    // Objects made from the device go before it, and the device before the instance, as Vulkan
    // requires.
    vkDestroyPipeline(device, pipeline, nullptr);
    vkDestroyShaderModule(device, vs, nullptr);
    vkDestroyShaderModule(device, fs, nullptr);
    vkDestroyRenderPass(device, renderPass, nullptr);
    vkDestroyPipelineLayout(device, layout, nullptr);
    vkDestroyDescriptorSetLayout(device, setLayout, nullptr);
    vkDestroyDevice(device, nullptr);
    vkDestroyInstance(instance, nullptr);
    return 0;
}
