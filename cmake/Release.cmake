# Release side of the build (included once from CMakeLists.txt, before the first target):
#  - Release builds are reproducible: no build folder in the binaries, no link timestamp in a PE
#    file, so the same commit built in two folders gives the same bytes (scripts/release.sh checks).
#  - Every Release link writes a map (linkmaps/NAME.map): scripts/release.sh reads from it what
#    third-party code each shipped binary contains and writes the notices from that.
#  - The plugin's FFGL version is the project version (major and minor, all FFGL can carry); the
#    DLL carries it in full in its Windows version resource (cmake/VersionResource.cmake).
#  - Linux Release binaries get Debian's hardening: fortified C library calls, a stack protector,
#    full RELRO with immediate binding, and PIE (CMAKE_POSITION_INDEPENDENT_CODE). None of these
#    touches floating-point code, so the pixels stay those of the unhardened build.
#  - Install layout and the Debian package (CPack), added after every target exists.

# The binary folder is mapped after the source folder: the later, longer prefix wins inside it.
add_compile_options(
    "$<$<CONFIG:Release>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>"
    "$<$<CONFIG:Release>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>")
if(WIN32)
    add_link_options(-Wl,--no-insert-timestamp)
else()
    add_compile_options("$<$<CONFIG:Release>:-D_FORTIFY_SOURCE=2>" "$<$<CONFIG:Release>:-fstack-protector-strong>")
    add_link_options("$<$<CONFIG:Release>:LINKER:-z,relro,-z,now>")
endif()
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/linkmaps")
# The one version of the release, for scripts/release.sh's archive names.
file(WRITE "${CMAKE_BINARY_DIR}/package/VERSION" "${PROJECT_VERSION}\n")
add_link_options("$<$<CONFIG:Release>:-Wl,-Map=${CMAKE_BINARY_DIR}/linkmaps/$<TARGET_PROPERTY:NAME>.map>")

# Every folder of the build, for properties that must reach a source wherever a target lists it.
function(fx_collect_directories dir out)
    set(all "${dir}")
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        fx_collect_directories("${sub}" found)
        list(APPEND all ${found})
    endforeach()
    set(${out} "${all}" PARENT_SCOPE)
endfunction()

function(fx_release_rules)
    # Only the registration sees the version, so changing it rebuilds one file, and the test
    # binaries that compile the registration get the same value as the plugin.
    fx_collect_directories("${CMAKE_SOURCE_DIR}" dirs)
    set_property(SOURCE "${CMAKE_SOURCE_DIR}/src/host/PluginEntry.cpp" DIRECTORY ${dirs} APPEND PROPERTY
        COMPILE_DEFINITIONS FX_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} FX_VERSION_MINOR=${PROJECT_VERSION_MINOR}
                            FX_VERSION_TEXT="${PROJECT_VERSION}")

    if(WIN32)
        include("${CMAKE_SOURCE_DIR}/cmake/VersionResource.cmake")
        fx_version_resource(QorDotweaver "Qor Dotweaver" "Qor Dotweaver FFGL 2 video effect")
        fx_version_resource(QorAlpha "Qor Alpha" "Qor Alpha FFGL 2 video effect: the person's matte into alpha")
        return()  # the Windows release is a zip made by scripts/release.sh
    endif()

    # Install prefix layout (tools/CMakeLists.txt installs fxhost, its presets and the effect):
    #   bin/fxhost, lib/qor-dotweaver/QorDotweaver.so and QorAlpha.so, lib/qor-dotweaver/samples/*.so,
    #   share/qor-dotweaver/presets/, share/doc/qor-dotweaver/.
    # fxhost looks for the effect and the presets relative to its own folder first, so an
    # unpacked tree works wherever it lies.
    # The companion effect, Qor Alpha, writes the person into alpha for Qor Dotweaver after it on a layer;
    # with the host tool, tools/CMakeLists.txt installs both, as fxhost finds them by name beside itself.
    if(NOT FX_BUILD_TOOLS)
        install(TARGETS QorDotweaver QorAlpha LIBRARY DESTINATION lib/qor-dotweaver)
    endif()
    install(TARGETS ${FX_SAMPLE_PLUGINS} LIBRARY DESTINATION lib/qor-dotweaver/samples)
    # README.txt and THIRD-PARTY-NOTICES.txt are written into package/ by scripts/release.sh
    # (the notices from the link maps), before it installs and packs.
    install(FILES "${CMAKE_SOURCE_DIR}/LICENSE.txt" DESTINATION share/doc/qor-dotweaver)
    install(FILES "${CMAKE_BINARY_DIR}/package/README.txt" "${CMAKE_BINARY_DIR}/package/THIRD-PARTY-NOTICES.txt"
        DESTINATION share/doc/qor-dotweaver OPTIONAL)
    # Debian's copyright file (from the same link maps), changelog and fxhost's manual page, also
    # written by scripts/release.sh.
    install(FILES "${CMAKE_BINARY_DIR}/package/copyright" "${CMAKE_BINARY_DIR}/package/changelog.gz"
        DESTINATION share/doc/qor-dotweaver OPTIONAL)
    install(FILES "${CMAKE_BINARY_DIR}/package/fxhost.1.gz" DESTINATION share/man/man1 OPTIONAL)
    # GCC's start-up objects bring a .comment section that a plain strip keeps; nothing reads it.
    # This runs after the targets' own install rules (and their strip), in the tree and for CPack.
    install(CODE "
        file(GLOB_RECURSE fx_elf_files \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/qor-dotweaver/*.so\")
        list(APPEND fx_elf_files \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/fxhost\")
        foreach(f IN LISTS fx_elf_files)
            if(EXISTS \"\${f}\")
                execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${f}\" RESULT_VARIABLE rc)
                if(NOT rc EQUAL 0)
                    message(FATAL_ERROR \"objcopy could not remove .comment from \${f}\")
                endif()
            endif()
        endforeach()")

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME qor-dotweaver)
    set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
    set(CPACK_PACKAGE_VENDOR "the Qor Dotweaver developers")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Qor Dotweaver and Qor Alpha FFGL 2 video effects and the fxhost renderer")
    # Debian shows the description as it is: lines of at most 80 characters.
    set(CPACK_PACKAGE_DESCRIPTION
        "Qor Dotweaver redraws video as print (dot screens, line screen, crackle),"
        "with a person mask, motion reveal and debris particles, as an FFGL 2 plugin"
        "(OpenGL 4.1 core). Qor Alpha, placed before it, cuts the person out of the"
        "picture into alpha on the GPU (a person network, a background plate or a"
        "colour key). fxhost renders pictures, sequences and videos through them"
        "without a window.")
    string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Qor Dotweaver developers <noreply@qor-dotweaver.invalid>")
    set(CPACK_DEBIAN_PACKAGE_SECTION video)
    # Dependencies from the libraries the binaries link (dpkg-shlibdeps): GLEW, EGL/GL, GLFW, the
    # C++ runtime. Videos go through the ffmpeg program, which is only needed for video files.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
    include(CPack)
endfunction()

cmake_language(DEFER CALL fx_release_rules)
