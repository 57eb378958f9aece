/*
 * Owns an array texture and the framebuffers that draw into its layers in groups. Create makes the
 * texture, then one framebuffer per group, clearing each group as it goes. Framebuffer and Colours
 * map a group's first layer to its framebuffer and its size. GL objects are freed only by Release,
 * which has to run before destruction.
 */
#include "gl/LayeredTarget.h"

#include <cassert>
#include <utility>

#include "gl/ScopedBindings.h"

namespace fxgl {

// Only checks, and only where asserts are compiled in; deleting GL objects needs a current
// context, which a destructor cannot count on.
LayeredTarget::~LayeredTarget() { assert(texture == 0 && framebuffers.empty() && "LayeredTarget destroyed without Release()"); }

LayeredTarget::LayeredTarget(LayeredTarget&& other) noexcept
    : width(other.width), height(other.height), layers(other.layers), texture(other.texture),
      framebuffers(std::move(other.framebuffers)) {
    // The source must end up empty, or its destructor would assert and two objects would own the
    // same names.
    other.width = other.height = 0;
    other.layers = 0;
    other.texture = 0;
    other.framebuffers.clear();
}

LayeredTarget& LayeredTarget::operator=(LayeredTarget&& other) noexcept {
    if (this != &other) {
        assert(texture == 0 && "assigning over a live LayeredTarget; Release() it first");
        // As this target is empty by precondition, the swap leaves the source empty.
        std::swap(width, other.width);
        std::swap(height, other.height);
        std::swap(layers, other.layers);
        std::swap(texture, other.texture);
        std::swap(framebuffers, other.framebuffers);
    }
    return *this;
}

bool LayeredTarget::Create(unsigned w, unsigned h, int layerCount, GLenum internalFormat) {
    if (texture != 0 || w == 0 || h == 0 || layerCount <= 0) {
        return false;
    }
    GLint maxLayers = 0, maxSize = 0;
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &maxLayers);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Checked before anything is generated, so a refused size leaves no GL object behind.
    if (layerCount > maxLayers || static_cast<GLint>(w) > maxSize || static_cast<GLint>(h) > maxSize) {
        return false;
    }
    GLint previousTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &previousTexture);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D_ARRAY, texture);
    // No pixels are uploaded; the contents stay undefined until the clears below.
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, static_cast<GLint>(internalFormat), static_cast<GLsizei>(w),
                 static_cast<GLsizei>(h), layerCount, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D_ARRAY, static_cast<GLuint>(previousTexture));
    width = w;
    height = h;
    // Must be set before the loop, since both its bound and Colours read it.
    layers = layerCount;

    ScopedFBOBinding bound(0);
    const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // 20 layers give groups starting at 0, 8 and 16, with 8, 8 and 4 attachments.
    for (int first = 0; first < layers; first += kMaxColours) {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        framebuffers.push_back(fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        GLenum buffers[kMaxColours];
        const int count = Colours(first);
        for (int i = 0; i < count; ++i) {
            glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), texture, 0, first + i);
            buffers[i] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
        }
        // The draw buffer list is stored in the framebuffer object, so passes need not set it
        // again.
        glDrawBuffers(count, buffers);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            // The new framebuffer is already in the list, so this frees it along with the earlier
            // groups and the texture, and Create can be tried again.
            Release();
            return false;
        }
        // glClearBuffer leaves the caller's clear colour alone; scissor is off by the host contract.
        for (int i = 0; i < count; ++i) glClearBufferfv(GL_COLOR, i, zero);
    }
    return true;
}

void LayeredTarget::Release() {
    if (!framebuffers.empty()) {
        glDeleteFramebuffers(static_cast<GLsizei>(framebuffers.size()), framebuffers.data());
        framebuffers.clear();
    }
    if (texture != 0) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
    width = height = 0;
    layers = 0;
}

GLuint LayeredTarget::Framebuffer(int first) const {
    // Layer 16 of 20 gives index 2; a layer inside a group, such as 18, gives 0.
    if (first < 0 || first % kMaxColours != 0 || first >= layers) return 0;
    return framebuffers[static_cast<size_t>(first / kMaxColours)];
}

int LayeredTarget::Colours(int first) const {
    if (first < 0 || first >= layers) return 0;
    // The last group may be short: 20 layers from 16 leave 4.
    return layers - first < kMaxColours ? layers - first : kMaxColours;
}

}  // namespace fxgl
