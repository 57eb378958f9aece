#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

// The GL state a plugin must hand back to the host after every call, captured from the current
// context without changing it. Compare two captures with Diff(); tests expect no differences
// across a plugin call.
class GLStateSnapshot {
public:
    // Texture units walked for per-unit bindings: GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, at most this many.
    static constexpr int kMaxUnits = 32;

    struct Entry {
        enum class Format { Integer, Enum, Flag };
        std::string name;
        std::vector<GLint> values;
        Format format = Format::Integer;
    };

    static GLStateSnapshot Capture();

    // One line per difference, "NAME: before X, after Y", where this is "before". Empty when equal.
    std::vector<std::string> Differences(const GLStateSnapshot& after) const;
    // The same lines joined with newlines; "" when equal.
    std::string Diff(const GLStateSnapshot& after) const;

    // Values of one entry by its name ("GL_VIEWPORT", "GL_TEXTURE_BINDING_2D[unit 3]"), or null.
    const std::vector<GLint>* Find(const std::string& name) const;
    GLint Value(const std::string& name, size_t component = 0) const;
    const std::vector<Entry>& Entries() const { return entries; }
    int UnitsWalked() const { return units; }

private:
    void Add(const char* name, GLenum pname, int count, Entry::Format format);

    std::vector<Entry> entries;
    int units = 0;
};
