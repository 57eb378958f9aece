# GLEW for the Windows build: Debian ships no MinGW GLEW, so src/glew.c from GLEW's Debian
# source package is compiled here as a static library (GLEW_STATIC) and offered as GLEW::GLEW.
# The source is fetched once into the build folder by scripts/fetch-glew-source.sh
# ('apt-get source glew' with a private apt configuration) and reused on later runs.
# FX_GLEW_SOURCE_DIR may point at an unpacked GLEW source tree instead.
if(TARGET GLEW::GLEW)
    return()
endif()

set(FX_GLEW_CACHE_DIR "${CMAKE_BINARY_DIR}/_deps/glew")
set(FX_GLEW_SOURCE_DIR "${FX_GLEW_CACHE_DIR}/glew-src" CACHE PATH "Unpacked GLEW source (src/glew.c, include/GL/glew.h)")

if(NOT EXISTS "${FX_GLEW_SOURCE_DIR}/src/glew.c")
    message(STATUS "GLEW source not found in ${FX_GLEW_SOURCE_DIR}: fetching it with apt-get source")
    execute_process(
        COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch-glew-source.sh" "${FX_GLEW_CACHE_DIR}"
        RESULT_VARIABLE fx_glew_fetch_result)
    if(NOT fx_glew_fetch_result EQUAL 0 OR NOT EXISTS "${FX_GLEW_SOURCE_DIR}/src/glew.c")
        message(FATAL_ERROR "GLEW source is missing and could not be fetched (see above). "
                            "Run scripts/install-win-deps.sh, then scripts/build-win.sh.")
    endif()
endif()

enable_language(C)
find_package(OpenGL REQUIRED)
add_library(fx_glew_static STATIC "${FX_GLEW_SOURCE_DIR}/src/glew.c")
target_include_directories(fx_glew_static SYSTEM PUBLIC "${FX_GLEW_SOURCE_DIR}/include")
target_compile_definitions(fx_glew_static PUBLIC GLEW_STATIC PRIVATE GLEW_NO_GLU)
target_compile_options(fx_glew_static PRIVATE -w)
set_target_properties(fx_glew_static PROPERTIES POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET default)
target_link_libraries(fx_glew_static PUBLIC OpenGL::GL)
add_library(GLEW::GLEW ALIAS fx_glew_static)
