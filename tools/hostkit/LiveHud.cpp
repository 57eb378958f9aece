/*
 * Paints lines of text over a dark panel with a small GL program of its own. Create compiles the
 * program and builds one vertex array with a vertex and an index buffer. Draw then rebuilds the
 * vertices as raw bytes, the panel quad first and the font's quads after it, uploads them and
 * draws them in one call. Positions are in font units, which Scale relates to framebuffer pixels.
 * Release has to run before destruction, because the destructor deletes nothing.
 */
#include "hostkit/LiveHud.h"

// The header defines every function static; not all of them are used here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_easy_font.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cstdio>
#include <cstddef>

namespace {

// Maps font units with the origin at the top left to clip space. With viewSize 640x360, position
// (0, 0) becomes ndc (-1, -1), and negating y puts it at (-1, 1), the top-left corner.
const char* const kHudVS = R"(#version 410 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 colour;
uniform vec2 viewSize;
out vec4 vColour;
void main() {
    vec2 ndc = position / viewSize * 2.0 - 1.0;
    gl_Position = vec4(ndc.x, -ndc.y, 0.0, 1.0);
    vColour = colour;
}
)";

const char* const kHudFS = R"(#version 410 core
in vec4 vColour;
out vec4 fragColour;
void main() {
    fragColour = vColour;
}
)";

// stb_easy_font's vertex: x, y, z and an RGBA8 colour.
struct HudVertex {
    // The shader reads only x and y; z is here to keep the stride the font uses.
    float x, y, z;
    unsigned char rgba[4];
};
// Draw puts the font's bytes directly behind AddQuad's in one buffer, so both layouts must agree
// byte for byte.
static_assert(sizeof(HudVertex) == 16, "stb_easy_font writes 16-byte vertices");

// The font is 7 pixels high: doubled on screens tall enough, as it is small on today's screens.
constexpr int kTallScreen = 600;
// A height of 599 gives 1 and 600 gives 2. Draw and LinesThatFit both use it, so the line count
// agrees with what is drawn.
float Scale(int height) {
    return height >= kTallScreen ? 2.0f : 1.0f;
}
constexpr float kLineHeight = 12.0f;
constexpr float kMargin = 6.0f;

// Returns 0 on failure, which GL never uses as a shader name, after deleting the failed shader. A
// null error only loses the message.
GLuint Compile(GLenum type, const char* text, std::string* error) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        if (error) *error = std::string("HUD shader failed to compile: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The corners go round the edge from the top left, which is what Draw's index pattern 0 1 2, 0 2 3
// expects.
void AddQuad(std::vector<unsigned char>* out, float x0, float y0, float x1, float y1, const unsigned char rgba[4]) {
    const HudVertex quad[4] = {{x0, y0, 0, {rgba[0], rgba[1], rgba[2], rgba[3]}},
                               {x1, y0, 0, {rgba[0], rgba[1], rgba[2], rgba[3]}},
                               {x1, y1, 0, {rgba[0], rgba[1], rgba[2], rgba[3]}},
                               {x0, y1, 0, {rgba[0], rgba[1], rgba[2], rgba[3]}}};
    const auto* bytes = reinterpret_cast<const unsigned char*>(quad);
    out->insert(out->end(), bytes, bytes + sizeof(quad));
}

}  // namespace

LiveHud::~LiveHud() {
    if (program || vao || vertexBuffer || indexBuffer)
        std::fprintf(stderr, "LiveHud: destroyed without Release(); GL objects leaked\n");
}

bool LiveHud::Create(std::string* error) {
    // Makes a repeated Create possible: the earlier objects go first, and on a new object this
    // does nothing.
    Release();
    const GLuint vs = Compile(GL_VERTEX_SHADER, kHudVS, error);
    if (!vs) return false;
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, kHudFS, error);
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // GL keeps an attached shader alive until its program goes, so deleting the program later
    // frees these too.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof(log), nullptr, log);
        if (error) *error = std::string("HUD shader failed to link: ") + log;
        Release();
        return false;
    }
    viewSizeLocation = glGetUniformLocation(program, "viewSize");

    GLint previousVao = 0, previousArray = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousArray);
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vertexBuffer);
    glGenBuffers(1, &indexBuffer);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    // The element buffer binding is stored in the vertex array, so this one call lasts: Draw binds
    // only vao to reach the indices.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(HudVertex), nullptr);
    glEnableVertexAttribArray(1);
    // GL_TRUE turns bytes 0 to 255 into 0.0 to 1.0, so the panel's alpha of 170 arrives as about
    // 0.67.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(HudVertex),
                          reinterpret_cast<const void*>(offsetof(HudVertex, rgba)));
    glBindVertexArray(static_cast<GLuint>(previousVao));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previousArray));
    indexCapacity = 0;
    if (glGetError() != GL_NO_ERROR) {
        if (error) *error = "the heads-up display's GL objects could not be made";
        Release();
        return false;
    }
    return true;
}

void LiveHud::Draw(const std::vector<std::string>& lines, int width, int height) {
    // The size test also keeps the shader from dividing by a zero viewSize.
    if (!program || lines.empty() || width < 1 || height < 1) return;
    vertices.clear();

    // The panel first, in the font's own units (scaled in the shader via viewSize).
    float textWidth = 0.0f;
    for (const std::string& line : lines)
        textWidth = std::max(textWidth, static_cast<float>(stb_easy_font_width(const_cast<char*>(line.c_str()))));
    const unsigned char panel[4] = {0, 0, 0, 170};
    // Two lines give a height of 2 * 12 + 12 - 4 = 32 units. The panel must come before the text,
    // as quads blend in index order.
    AddQuad(&vertices, 0.0f, 0.0f, textWidth + 2.0f * kMargin,
            static_cast<float>(lines.size()) * kLineHeight + 2.0f * kMargin - 4.0f, panel);

    std::vector<unsigned char> scratch;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // A leading '>' marks the selected parameter: drawn in yellow.
        const bool marked = !line.empty() && line[0] == '>';
        unsigned char colour[4] = {235, 235, 235, 255};
        if (marked) {
            colour[0] = 255;
            colour[1] = 220;
            colour[2] = 60;
        }
        // About 270 bytes per character is stb_easy_font's worst case.
        scratch.assign(line.size() * 300 + 64, 0);
        const int quads = stb_easy_font_print(kMargin, kMargin + static_cast<float>(i) * kLineHeight,
                                              const_cast<char*>(line.c_str()), colour, scratch.data(),
                                              static_cast<int>(scratch.size()));
        // The font reports quads, not bytes: each is 4 vertices of 16 bytes, so 10 quads copy 640
        // bytes and the unused tail of scratch stays out.
        vertices.insert(vertices.end(), scratch.begin(), scratch.begin() + quads * 4 * sizeof(HudVertex));
    }
    const GLsizei quadCount = static_cast<GLsizei>(vertices.size() / (4 * sizeof(HudVertex)));

    GLint previousProgram = 0, previousVao = 0, previousArray = 0, viewport[4] = {};
    glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousArray);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLboolean blend = glIsEnabled(GL_BLEND);

    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size()), vertices.data(), GL_STREAM_DRAW);
    // The index pattern is the same for any text, so the buffer is refilled only to grow: indices
    // made for 40 quads also serve 30. Quad 1 uses 4, 5, 6, 4, 6, 7.
    if (quadCount * 6 > indexCapacity) {
        std::vector<GLuint> indices;
        indices.reserve(static_cast<size_t>(quadCount) * 6);
        for (GLuint q = 0; q < static_cast<GLuint>(quadCount); ++q)
            for (GLuint k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(q * 4 + k);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(GLuint)), indices.data(),
                     GL_STATIC_DRAW);
        indexCapacity = quadCount * 6;
    }
    glUseProgram(program);
    // At 1280x720 the scale is 2, so the view is 640x360 units and each font unit covers two
    // pixels.
    glUniform2f(viewSizeLocation, static_cast<float>(width) / Scale(height), static_cast<float>(height) / Scale(height));
    glViewport(0, 0, width, height);
    glEnable(GL_BLEND);
    // Colour blends by the source alpha, while GL_ZERO, GL_ONE leaves the framebuffer's own alpha
    // as it was.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    glDrawElements(GL_TRIANGLES, quadCount * 6, GL_UNSIGNED_INT, nullptr);

    if (!blend) glDisable(GL_BLEND);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glUseProgram(static_cast<GLuint>(previousProgram));
    glBindVertexArray(static_cast<GLuint>(previousVao));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previousArray));
}

// For 720 pixels: 720 / 2 = 360, less 12 for the margins is 348, and 348 / 12 = 29 lines. Part
// lines are cut off; heights below 24 give no line, and 0 gives -1.
int LiveHud::LinesThatFit(int height) {
    return static_cast<int>((static_cast<float>(height) / Scale(height) - 2.0f * kMargin) / kLineHeight);
}

void LiveHud::Release() {
    if (indexBuffer) glDeleteBuffers(1, &indexBuffer);
    if (vertexBuffer) glDeleteBuffers(1, &vertexBuffer);
    if (vao) glDeleteVertexArrays(1, &vao);
    if (program) glDeleteProgram(program);
    // Zeroed names make a second Release harmless, make Draw return at once and keep the
    // destructor quiet.
    indexBuffer = vertexBuffer = vao = program = 0;
    indexCapacity = 0;
}
