#include "fx/Compose.h"

#include <cctype>
#include <vector>

#include "Shaders.h"
#include "fx/FrameworkRules.h"

namespace fx {

namespace {

struct Token {
    size_t at = 0;
    size_t length = 0;
    int depth = 0;  // braces open before the token
};

bool StartsIdentifier(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool ContinuesIdentifier(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The tokens of a GLSL text outside comments and preprocessor lines: identifiers and numbers whole,
// every other character on its own.
std::vector<Token> Tokenise(const std::string& text) {
    std::vector<Token> tokens;
    int depth = 0;
    bool lineStart = true;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (text.compare(i, 2, "//") == 0) {
            while (i < n && text[i] != '\n') ++i;
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
        } else if (c == '#' && lineStart) {
            // A directive runs to the end of its line, continued lines included.
            while (i < n && text[i] != '\n') {
                i += text.compare(i, 2, "\\\n") == 0 ? 2 : 1;
            }
        } else {
            lineStart = false;
            Token token;
            token.at = i;
            token.depth = depth;
            if (StartsIdentifier(c) || std::isdigit(static_cast<unsigned char>(c))) {
                while (i < n && (ContinuesIdentifier(text[i]) || text[i] == '.')) {
                    // A dot continues only a number (1.5); after a name it is a member access.
                    if (text[i] == '.' && StartsIdentifier(text[token.at])) break;
                    ++i;
                }
            } else {
                ++i;
                depth += c == '{' ? 1 : c == '}' ? -1 : 0;
            }
            token.length = i - token.at;
            tokens.push_back(token);
        }
    }
    return tokens;
}

std::string Define(const char* name, bool on) { return std::string("#define ") + name + (on ? " 1" : " 0"); }

std::string ComposeSideText(const std::string& source, const char* head, const char* mainText) {
    // The effect's own main stays in the program but is never called.
    return std::string(head) + RuleDefines() + "\n" + kFxSafeMath + kFxCommon + RenameMain(source, "fxUnusedMainQor") + mainText;
}

}  // namespace

std::string RenameMain(const std::string& source, const std::string& newName) {
    const std::vector<Token> tokens = Tokenise(source);
    auto is = [&](size_t k, const char* word) {
        return k < tokens.size() && source.compare(tokens[k].at, tokens[k].length, word) == 0;
    };
    std::vector<size_t> mains;
    for (size_t k = 0; k + 3 < tokens.size(); ++k) {
        if (tokens[k].depth != 0 || !is(k, "void") || !is(k + 1, "main") || !is(k + 2, "(")) continue;
        if (is(k + 3, ")") || (is(k + 3, "void") && is(k + 4, ")"))) mains.push_back(tokens[k + 1].at);
    }
    std::string out = source;
    for (auto it = mains.rbegin(); it != mains.rend(); ++it) {
        out.replace(*it, 4, newName);
    }
    return out;
}

std::string ComposeMainText(const std::string& source, const MainTextFlags& flags) {
    // No newline after the last define: the main head starts with one.
    const std::string defines = Define("FX_GENERIC_INERTIA", flags.genericInertia) + "\n" +
                                Define("FX_MAKE_3D", flags.make3D) + "\n" +
                                Define("FX_MOTION_REVEAL", flags.motionReveal) + "\n" +
                                Define("FX_BRAND", flags.brand) + "\n" + RuleDefines();
    // The effect reads the wrapper's possibly displaced coordinate wherever it reads i_uv; the
    // wrapper itself reads the host's.
    return defines + kFxMainHead + kFxSafeMath + kFxCommon + "#define i_uv fxUV\n" +
           RenameMain(source, "fxMainQor") + "\n#undef i_uv\n" + kFxMainWrapper;
}

std::string ComposePreText(const std::string& source) { return ComposeSideText(source, kFxPreHead, kFxPreMain); }

std::string ComposeStateText(const std::string& source) {
    return ComposeSideText(source, kFxStateHead, kFxStateMain);
}

}  // namespace fx
