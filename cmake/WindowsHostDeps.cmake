# Libraries of the Windows host tool (tools/CMakeLists.txt includes this on WIN32 only).
# GLEW comes from cmake/GlewWindows.cmake. stb, CLI11 and nlohmann-json are header-only: the
# Debian headers serve MinGW as well, but /usr/include as a whole must not reach the cross
# compiler, so stb's own folder is used directly and CLI11 and nlohmann-json are reached through
# a private include folder in the build tree holding a link to just their folders.
include("${CMAKE_CURRENT_LIST_DIR}/GlewWindows.cmake")
find_package(OpenGL REQUIRED)

set(FX_HOST_HEADER_ROOT "/usr/include" CACHE PATH "Where the Debian header-only libraries live (stb/, CLI/, nlohmann/)")

# stb: its folder holds nothing but stb headers.
set(STB_INCLUDE_DIR "${FX_HOST_HEADER_ROOT}/stb")
if(NOT EXISTS "${STB_INCLUDE_DIR}/stb_image.h")
    message(FATAL_ERROR "stb headers not found in ${STB_INCLUDE_DIR}: install libstb-dev (scripts/install-deps.sh)")
endif()

set(FX_HOST_PRIVATE_INCLUDE "${CMAKE_BINARY_DIR}/_deps/host-include")
file(MAKE_DIRECTORY "${FX_HOST_PRIVATE_INCLUDE}")
foreach(entry "CLI|CLI.hpp|libcli11-dev" "nlohmann|json.hpp|nlohmann-json3-dev")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 folder)
    list(GET entry 1 probe)
    list(GET entry 2 package)
    if(NOT EXISTS "${FX_HOST_HEADER_ROOT}/${folder}/${probe}")
        message(FATAL_ERROR "${FX_HOST_HEADER_ROOT}/${folder}/${probe} not found: install ${package} (scripts/install-deps.sh)")
    endif()
    file(CREATE_LINK "${FX_HOST_HEADER_ROOT}/${folder}" "${FX_HOST_PRIVATE_INCLUDE}/${folder}" SYMBOLIC)
endforeach()

if(NOT TARGET CLI11::CLI11)
    add_library(CLI11::CLI11 INTERFACE IMPORTED)
    set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${FX_HOST_PRIVATE_INCLUDE}"
                                                  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${FX_HOST_PRIVATE_INCLUDE}")
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${FX_HOST_PRIVATE_INCLUDE}"
        INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${FX_HOST_PRIVATE_INCLUDE}")
endif()
