# The person network's weights: two .tflite files that scripts/fetch-person-model.sh keeps in a cache
# folder outside the checkout. Each is checked against its sha256 when configuring and again before the
# generator (src/alpha/net/gen) turns both into a C++ source of constants, so a plugin always carries
# exactly the published weights. In a cross build the generator is compiled with the build machine's
# compiler, as it runs there.
set(FX_PERSON_MODEL_VERSION "0.1.1675465747")
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(fx_model_cache "$ENV{XDG_CACHE_HOME}")
else()
    set(fx_model_cache "$ENV{HOME}/.cache")
endif()
set(FX_PERSON_MODEL_DIR "${fx_model_cache}/qor-dotweaver/models/${FX_PERSON_MODEL_VERSION}" CACHE PATH
    "Folder with selfie_segmentation.tflite and selfie_segmentation_landscape.tflite (scripts/fetch-person-model.sh)")

set(FX_PERSON_MODEL_SQUARE "${FX_PERSON_MODEL_DIR}/selfie_segmentation.tflite")
set(FX_PERSON_MODEL_LANDSCAPE "${FX_PERSON_MODEL_DIR}/selfie_segmentation_landscape.tflite")
set(FX_PERSON_MODEL_SQUARE_SHA256 8d13b7fae74af625c641226813616a2117bd6bca19eb3b75574621fc08557f27)
set(FX_PERSON_MODEL_LANDSCAPE_SHA256 4aafe6223bb8dac6fac8ca8ed56852870a33051ef3f6238822d282a109962894)

set(fx_check_args
    "-DFILE0=${FX_PERSON_MODEL_SQUARE}" "-DSUM0=${FX_PERSON_MODEL_SQUARE_SHA256}"
    "-DFILE1=${FX_PERSON_MODEL_LANDSCAPE}" "-DSUM1=${FX_PERSON_MODEL_LANDSCAPE_SHA256}")
execute_process(COMMAND ${CMAKE_COMMAND} ${fx_check_args} -P "${CMAKE_CURRENT_LIST_DIR}/CheckPersonModel.cmake"
    RESULT_VARIABLE fx_model_check)
if(NOT fx_model_check EQUAL 0)
    message(FATAL_ERROR "The person model in FX_PERSON_MODEL_DIR=${FX_PERSON_MODEL_DIR} is missing or wrong (above).")
endif()

set(fx_gen_dir "${CMAKE_SOURCE_DIR}/src/alpha/net/gen")
set(fx_gen_sources "${fx_gen_dir}/ModelGen.cpp" "${fx_gen_dir}/TfliteReader.cpp")
set(fx_gen_headers "${fx_gen_dir}/TfliteReader.h" "${CMAKE_SOURCE_DIR}/src/alpha/net/NetModel.h")
if(CMAKE_CROSSCOMPILING)
    find_program(FX_HOST_CXX NAMES g++ c++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
    set(FX_MODELGEN "${CMAKE_BINARY_DIR}/host/modelgen")
    add_custom_command(
        OUTPUT "${FX_MODELGEN}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/host"
        COMMAND "${FX_HOST_CXX}" -std=c++17 -O2 "-I${CMAKE_SOURCE_DIR}/src" ${fx_gen_sources} -o "${FX_MODELGEN}"
        DEPENDS ${fx_gen_sources} ${fx_gen_headers}
        COMMENT "Building the model generator for the build machine")
    set(fx_modelgen_depends "${FX_MODELGEN}")
else()
    add_executable(modelgen ${fx_gen_sources})
    target_include_directories(modelgen PRIVATE "${CMAKE_SOURCE_DIR}/src")
    set(FX_MODELGEN "$<TARGET_FILE:modelgen>")
    set(fx_modelgen_depends modelgen)
endif()

set(FX_PERSON_MODEL_SOURCE "${CMAKE_BINARY_DIR}/generated/alphanet/PersonModels.cpp")
add_custom_command(
    OUTPUT "${FX_PERSON_MODEL_SOURCE}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/generated/alphanet"
    COMMAND ${CMAKE_COMMAND} ${fx_check_args} -P "${CMAKE_CURRENT_LIST_DIR}/CheckPersonModel.cmake"
    COMMAND "${FX_MODELGEN}" "${FX_PERSON_MODEL_SOURCE}" "${FX_PERSON_MODEL_SQUARE}" "${FX_PERSON_MODEL_LANDSCAPE}"
    DEPENDS ${fx_modelgen_depends} "${FX_PERSON_MODEL_SQUARE}" "${FX_PERSON_MODEL_LANDSCAPE}"
            "${CMAKE_CURRENT_LIST_DIR}/CheckPersonModel.cmake"
    COMMENT "Embedding the person network's weights")
