# A Windows version resource (the file's properties: product, version, description) for a DLL,
# from the one project version. windres compiles a .rc written from VersionResource.rc.in into an
# object linked into the target; the .rc holds no path or time, so the bytes do not depend on the
# build folder or the clock.
#   fx_version_resource(TARGET PRODUCT_NAME FILE_DESCRIPTION)
function(fx_version_resource target product description)
    if(NOT CMAKE_RC_COMPILER)
        message(FATAL_ERROR "windres (binutils-mingw-w64) is needed for the version resource of ${target}")
    endif()
    set(FX_RC_TARGET "${target}")
    set(FX_RC_FILE "${target}.dll")
    set(FX_RC_PRODUCT "${product}")
    set(FX_RC_DESCRIPTION "${description}")
    foreach(part MAJOR MINOR PATCH TWEAK)
        if("${PROJECT_VERSION_${part}}" STREQUAL "")
            set(n_${part} 0)
        else()
            set(n_${part} "${PROJECT_VERSION_${part}}")
        endif()
    endforeach()
    set(FX_RC_VERSION_COMMAS "${n_MAJOR},${n_MINOR},${n_PATCH},${n_TWEAK}")
    set(dir "${CMAKE_BINARY_DIR}/generated/${target}")
    configure_file("${CMAKE_SOURCE_DIR}/cmake/VersionResource.rc.in" "${dir}/${target}.rc" @ONLY)
    # Run in the folder of the .rc with a relative name, so no build path reaches the object.
    add_custom_command(
        OUTPUT "${dir}/${target}.rc.obj"
        COMMAND "${CMAKE_RC_COMPILER}" --input-format=rc --output-format=coff "${target}.rc" "${target}.rc.obj"
        WORKING_DIRECTORY "${dir}"
        DEPENDS "${dir}/${target}.rc"
        COMMENT "Compiling the version resource of ${target}")
    # A custom command's rule only reaches targets of its own folder: a target made in another
    # folder (src/alpha) gets the object through a custom target built before it.
    add_custom_target(${target}_version_resource DEPENDS "${dir}/${target}.rc.obj")
    add_dependencies(${target} ${target}_version_resource)
    set_source_files_properties("${dir}/${target}.rc.obj" TARGET_DIRECTORY ${target}
        PROPERTIES EXTERNAL_OBJECT ON GENERATED ON)
    target_sources(${target} PRIVATE "${dir}/${target}.rc.obj")
endfunction()
