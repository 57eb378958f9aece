/*
 * Builds the fragment texts of the main, pre-pass and memory programs around one effect source,
 * and checks parameter names against the text they will meet. Both jobs rest on Tokenise:
 * RenameMain uses its offsets to free the name main, and DeclaredNames uses its brace depth to
 * pick out file-scope names. ParameterCollision runs DeclaredNames over what LibraryTexts returns,
 * so LibraryTexts needs the same flags as ComposeMainText. No state is held between calls.
 */
#include "fx/Compose.h"

#include <cctype>
#include <vector>

#include "Shaders.h"
#include "fx/FrameworkRules.h"

namespace fx {

namespace {

// Refers to the scanned text by offset instead of copying, so a token is stale once that text has
// been edited.
struct Token {
    size_t at = 0;
    size_t length = 0;
    // A brace carries the depth from before it takes effect: in "{x}" the three tokens have depths
    // 0, 1 and 1.
    int depth = 0;  // braces open before the token
};

bool StartsIdentifier(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool ContinuesIdentifier(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The tokens of a GLSL text outside comments and preprocessor lines: identifiers and numbers whole,
// every other character on its own.
std::vector<Token> Tokenise(const std::string& text) {
    std::vector<Token> tokens;
    int depth = 0;
    // Stays true across spaces and comments, so an indented # still opens a directive; a # after a
    // token on the same line does not.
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
                // Backslash and newline are stepped over as a pair; otherwise the loop would stop
                // there and the continued line would be read as code.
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

// A switch that is off is defined as 0 rather than left out, so its name exists either way and the
// collision check can find it.
std::string Define(const char* name, bool on) { return std::string("#define ") + name + (on ? " 1" : " 0"); }

// RuleDefines ends without a newline, so one is added here to keep the library text off the line
// of the last define.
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
    // Working from the last match backwards keeps the earlier offsets valid, since the new name
    // need not have the 4 characters of main.
    for (auto it = mains.rbegin(); it != mains.rend(); ++it) {
        out.replace(*it, 4, newName);
    }
    return out;
}

namespace {

// No newline after the last define: the main head starts with one.
std::string MainDefines(const MainTextFlags& flags) {
    return Define("FX_GENERIC_INERTIA", flags.genericInertia) + "\n" + Define("FX_MAKE_3D", flags.make3D) + "\n" +
           Define("FX_MOTION_REVEAL", flags.motionReveal) + "\n" + Define("FX_BRAND", flags.brand) + "\n" +
           RuleDefines();
}

bool IsIdentifier(const std::string& text, const Token& token) {
    return token.length > 0 && StartsIdentifier(text[token.at]);
}

// Qualifiers and keywords that open a declaration without being a name of it.
bool IsKeyword(const std::string& word) {
    // In "precision highp float;" highp has to count as a keyword, or float would pass for a
    // variable declared after a type.
    static const char* const kWords[] = {"uniform", "in", "out", "inout", "const", "flat", "smooth",
                                         "noperspective", "centroid", "layout", "precision", "highp",
                                         "mediump", "lowp", "struct", "return", "invariant"};
    for (const char* w : kWords) {
        if (word == w) return true;
    }
    return false;
}

}  // namespace

std::vector<DeclaredName> DeclaredNames(const std::string& text) {
    std::vector<DeclaredName> names;
    // Macros: the tokeniser skips directives, so they are read line by line.
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        size_t i = text.find_first_not_of(" \t", lineStart);
        if (i < lineEnd && text[i] == '#') {
            i = text.find_first_not_of(" \t", i + 1);
            if (i < lineEnd && text.compare(i, 6, "define") == 0) {
                i = text.find_first_not_of(" \t", i + 6);
                size_t end = i;
                while (end < lineEnd && ContinuesIdentifier(text[end])) ++end;
                if (i < lineEnd && end > i && StartsIdentifier(text[i])) {
                    names.push_back({text.substr(i, end - i), "macro"});
                }
            }
        }
        lineStart = lineEnd + 1;
    }
    // File-scope declarations: a name after a type (or after a comma of the same declaration),
    // followed by what ends a declarator or opens a parameter list.
    const std::vector<Token> tokens = Tokenise(text);
    auto word = [&](size_t k) { return text.substr(tokens[k].at, tokens[k].length); };
    // Round and square brackets share one count, and names are taken only at zero. In "float
    // f(vec2 p)" f is listed as a function and p is passed over.
    int parens = 0;
    bool initialiser = false;  // between a file-scope "=" and the end of its declarator
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].depth != 0) continue;
        const std::string w = word(k);
        if (w == "(" || w == "[") ++parens;
        if (w == ")" || w == "]") --parens;
        if (parens != 0) continue;
        if (w == ";" || w == "{" || w == "}") initialiser = false;
        // In "float a = b, c;" this passes over b, and the comma then ends the initialiser so that
        // c is still taken. Commas inside a call never get this far, because the bracket count is
        // above zero.
        if (initialiser && w != ",") continue;
        if (w == "=") {
            initialiser = true;
            continue;
        }
        if (w == ",") {
            initialiser = false;
            continue;
        }
        if (!IsIdentifier(text, tokens[k]) || IsKeyword(w) || k == 0 || k + 1 >= tokens.size()) continue;
        const std::string before = word(k - 1);
        const std::string after = word(k + 1);
        const bool afterType = (IsIdentifier(text, tokens[k - 1]) && !IsKeyword(before)) || before == "," ||
                               before == "]" || before == "struct";
        if (!afterType) continue;
        if (before == "struct") {
            names.push_back({w, "struct"});
        } else if (after == "(") {
            names.push_back({w, "function"});
        } else if (after == "{") {
            names.push_back({w, "block"});
        } else if (after == ";" || after == "=" || after == "[" || after == ",") {
            bool isUniform = false;
            // Walks back to the start of the declaration: in "uniform float a, b;" the walk from b
            // passes the comma, a and float before it finds uniform. A preceding function body
            // also stops it, because its closing brace carries depth 1.
            for (size_t b = k; b-- > 0 && tokens[b].depth == 0;) {
                const std::string q = word(b);
                if (q == ";" || q == "}" || q == "{") break;
                isUniform = isUniform || q == "uniform";
            }
            names.push_back({w, isUniform ? "uniform" : "variable"});
        }
    }
    return names;
}

std::vector<LibraryText> LibraryTexts(const MainTextFlags& flags, bool pre, bool state) {
    // The main program's texts are listed in the order ComposeMainText joins them, with the
    // switches built by the same MainDefines, so the check sees what will be compiled.
    std::vector<LibraryText> texts = {
        {"the main program's switches", MainDefines(flags)},
        {"the main program's head (fx_main_head.glsl)", kFxMainHead},
        {"the guarded math (fx_safe_math.glsl)", kFxSafeMath},
        {"the common library (fx_common.glsl)", kFxCommon},
        {"the main wrapper (fx_main_wrapper.glsl)", kFxMainWrapper},
    };
    if (pre) {
        texts.push_back({"the pre-pass head (fx_pre_head.glsl)", kFxPreHead});
        texts.push_back({"the pre-pass main (fx_pre_main.glsl)", kFxPreMain});
    }
    if (state) {
        texts.push_back({"the memory pass head (fx_state_head.glsl)", kFxStateHead});
        texts.push_back({"the memory pass main (fx_state_main.glsl)", kFxStateMain});
    }
    return texts;
}

std::string ParameterCollision(const std::vector<std::string>& parameters, const std::vector<LibraryText>& texts) {
    // The first hit goes by text and then by declared name, not by parameter order. Names must
    // match exactly, case included: "Glow" does not collide with "glow".
    for (const LibraryText& library : texts) {
        for (const DeclaredName& declared : DeclaredNames(library.text)) {
            for (const std::string& parameter : parameters) {
                if (parameter == declared.name) {
                    return "Parameter \"" + parameter + "\" collides with the " + declared.kind + " \"" +
                           declared.name + "\" of " + library.what +
                           ": every parameter is a uniform of its own name; rename the parameter.";
                }
            }
        }
    }
    return std::string();
}

// The library texts come before the source so that it can use what they define, and before the
// i_uv define so that they are not redirected. The newline ahead of #undef matters when the source
// does not end with one: a directive has to start its own line.
std::string ComposeMainText(const std::string& source, const MainTextFlags& flags) {
    const std::string defines = MainDefines(flags);
    // The effect reads the wrapper's possibly displaced coordinate wherever it reads i_uv; the
    // wrapper itself reads the host's.
    return defines + kFxMainHead + kFxSafeMath + kFxCommon + "#define i_uv fxUV\n" +
           RenameMain(source, "fxMainQor") + "\n#undef i_uv\n" + kFxMainWrapper;
}

std::string ComposePreText(const std::string& source) { return ComposeSideText(source, kFxPreHead, kFxPreMain); }

// Composition adds neither the i_uv redirect nor the four feature switches of the main text to the
// two side programs; the defines all three share are those of RuleDefines.
std::string ComposeStateText(const std::string& source) {
    return ComposeSideText(source, kFxStateHead, kFxStateMain);
}

}  // namespace fx
