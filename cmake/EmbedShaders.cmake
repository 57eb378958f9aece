# Turns every GLSL file of a folder into a C++ constant: "field_smooth.frag.glsl" becomes
# kFieldSmoothFS, "pass.vert.glsl" kPassVS, "fx_common.glsl" kFxCommon. Run with cmake -P.
#   -DSHADER_DIR=... -DOUT_HEADER=... -DOUT_SOURCE=...
file(GLOB shader_files "${SHADER_DIR}/*.glsl")
list(SORT shader_files)

set(header "// Generated from the GLSL files of src/shaders; edit those, not this.\n#pragma once\n\n")
set(source "// Generated from the GLSL files of src/shaders; edit those, not this.\n#include \"Shaders.h\"\n\n")

foreach(path IN LISTS shader_files)
    get_filename_component(file_name "${path}" NAME)
    string(REGEX REPLACE "\\.glsl$" "" stem "${file_name}")
    set(suffix "")
    if(stem MATCHES "\\.frag$")
        set(suffix "FS")
    elseif(stem MATCHES "\\.vert$")
        set(suffix "VS")
    endif()
    string(REGEX REPLACE "\\.(frag|vert)$" "" stem "${stem}")
    string(REPLACE "_" ";" words "${stem}")
    set(name "k")
    foreach(word IN LISTS words)
        string(SUBSTRING "${word}" 0 1 first)
        string(SUBSTRING "${word}" 1 -1 rest)
        string(TOUPPER "${first}" first)
        string(APPEND name "${first}${rest}")
    endforeach()
    string(APPEND name "${suffix}")

    file(READ "${path}" content HEX)
    string(LENGTH "${content}" hex_length)
    math(EXPR byte_count "${hex_length} / 2")
    # Bytes as a hex list keeps any character of the file intact and avoids raw-string limits.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
    string(APPEND header "// ${file_name}\nextern const char ${name}[${byte_count} + 1];\n")
    string(APPEND source "const char ${name}[${byte_count} + 1] = {${bytes}0x00};\n")
endforeach()

file(WRITE "${OUT_HEADER}.tmp" "${header}")
file(WRITE "${OUT_SOURCE}.tmp" "${source}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT_HEADER}.tmp" "${OUT_HEADER}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT_SOURCE}.tmp" "${OUT_SOURCE}")
file(REMOVE "${OUT_HEADER}.tmp" "${OUT_SOURCE}.tmp")
