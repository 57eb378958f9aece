// Every program text of Qor Alpha, exactly as it is compiled, passes the reference compiler, so no
// driver's leniency hides an error a stricter vendor would report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "alpha/AlphaPrograms.h"

namespace {

// The test gathers the program texts under file names in one list, then writes each to a temporary
// folder, runs glslangValidator on it and reads back the log. A text fails on a non-zero exit
// status or on a warning, and the log is printed with the failure. The checks in the loop are
// non-fatal, so one bad text does not hide the next.
TEST(AlphaProgramText, EveryTextPassesTheReferenceCompiler) {
    if (std::system("glslangValidator --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "glslangValidator is not installed (scripts/install-deps.sh installs it)";
    }
    // mkdtemp replaces the six X's in place, so the folder's real name can be taken from pattern
    // only after the call.
    std::string pattern = testing::TempDir() + "fx_alpha_glsl_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "cannot make a folder in " << testing::TempDir();
    const std::string dir = pattern + "/";
    // The validator tells the shader stage from the extension, so each name must end in .vert or
    // .frag.
    std::vector<std::pair<std::string, std::string>> texts = {{"pass.vert", alpha::ProgramVertexText()},
                                                              {"edge_tiles.vert", alpha::EdgeTilesVertexText()}};
    for (int i = 0; i < alpha::kProgramCount; ++i) {
        const auto program = static_cast<alpha::Program>(i);
        texts.emplace_back(std::string(alpha::ProgramName(program)) + ".frag", alpha::ProgramText(program));
    }
    // The output pass's variants, every part: each guide and view with every switch off and every
    // switch on.
    for (int guideMode = 0; guideMode < 3; ++guideMode) {
        for (int view = 0; view < 3; ++view) {
            for (bool on : {false, true}) {
                alpha::OutputSwitches s;
                s.guideMode = guideMode;
                s.view = view;
                s.texel = s.shaped = s.refined = s.feathered = s.despilled = s.inverted = on;
                // With the switches on, spill follows the guide (0, 1, 2), so the two are not
                // crossed; with them off it stays 0.
                s.spill = on ? guideMode % 3 : 0;
                for (alpha::OutputPart part : {alpha::OutputPart::Flat, alpha::OutputPart::Edges, alpha::OutputPart::Clear,
                                               alpha::OutputPart::Solid}) {
                    texts.emplace_back("alpha_output_variant_" + std::to_string(s.Key()) + "_part" +
                                           std::to_string(static_cast<int>(part)) + ".frag",
                                       alpha::OutputVariantText(s, part));
                }
            }
        }
    }
    for (const auto& [name, text] : texts) {
        const std::string path = dir + name;
        {
            // The inner scope closes the stream, which flushes the text to disk before the
            // validator opens it.
            std::ofstream out(path, std::ios::binary);
            out << text;
        }
        const std::string log = path + ".log";
        const int status = std::system(("glslangValidator '" + path + "' > '" + log + "' 2>&1").c_str());
        std::ifstream in(log);
        const std::string messages((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(status, 0) << name << ":\n" << messages;
        // A warning alone can leave the exit status at 0, so the log is searched as well.
        EXPECT_EQ(messages.find("WARNING"), std::string::npos) << name << ":\n" << messages;
        std::remove(path.c_str());
        std::remove(log.c_str());
    }
    // rmdir removes only an empty folder, which is why the loop deletes each text and its log.
    rmdir(dir.c_str());
}

}  // namespace
