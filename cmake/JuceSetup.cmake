# Our JUCE: Debian's modules as they are, except juce_gui_extra, which is copied into the build
# tree and patched. Every module is added from one folder (links to Debian's, the patched copy)
# so that a single include path resolves <juce_gui_extra/...> to the patched headers.

set(JUCE_CONFIG_DIR "/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5")
set(JUCE_DEBIAN_MODULES_DIR "/usr/share/juce/modules")

if(NOT EXISTS "${JUCE_CONFIG_DIR}/JUCEUtils.cmake" OR NOT EXISTS "${JUCE_DEBIAN_MODULES_DIR}/juce_core")
    message(FATAL_ERROR "JUCE 7.0.5 not found: run scripts/setup.sh (package juce-modules-source)")
endif()

find_program(PATCH_PROGRAM patch REQUIRED)

set(ORMALIN_JUCE_MODULES_DIR "${CMAKE_BINARY_DIR}/juce-modules")
file(GLOB ORMALIN_JUCE_PATCHES "${CMAKE_CURRENT_LIST_DIR}/juce-patches/*.patch")
list(SORT ORMALIN_JUCE_PATCHES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORMALIN_JUCE_PATCHES})

set(patch_digest_input "")
foreach(patch_file IN LISTS ORMALIN_JUCE_PATCHES)
    file(SHA256 "${patch_file}" patch_hash)
    string(APPEND patch_digest_input "${patch_file}:${patch_hash};")
endforeach()
string(SHA256 patch_digest "${patch_digest_input}")

set(patched_module "${ORMALIN_JUCE_MODULES_DIR}/juce_gui_extra")
set(patch_stamp "${ORMALIN_JUCE_MODULES_DIR}/.patched-gui-extra")
set(previous_digest "")
if(EXISTS "${patch_stamp}")
    file(READ "${patch_stamp}" previous_digest)
endif()

# Re-copy and re-patch only when the patch set changed, so a reconfigure does not rebuild JUCE.
if(NOT previous_digest STREQUAL patch_digest OR NOT EXISTS "${patched_module}")
    file(REMOVE_RECURSE "${ORMALIN_JUCE_MODULES_DIR}")
    file(MAKE_DIRECTORY "${ORMALIN_JUCE_MODULES_DIR}")
    file(COPY "${JUCE_DEBIAN_MODULES_DIR}/juce_gui_extra" DESTINATION "${ORMALIN_JUCE_MODULES_DIR}")

    foreach(patch_file IN LISTS ORMALIN_JUCE_PATCHES)
        execute_process(
            COMMAND "${PATCH_PROGRAM}" -p1 --forward --batch --silent -d "${patched_module}" -i "${patch_file}"
            RESULT_VARIABLE patch_result
            OUTPUT_VARIABLE patch_output
            ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            file(REMOVE_RECURSE "${ORMALIN_JUCE_MODULES_DIR}")
            message(FATAL_ERROR "JUCE patch does not apply: ${patch_file}\n${patch_output}")
        endif()
        message(STATUS "JUCE patch applied: ${patch_file}")
    endforeach()

    file(WRITE "${patch_stamp}" "${patch_digest}")
endif()

set(ORMALIN_JUCE_MODULES
    juce_analytics juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_plugin_client
    juce_audio_processors juce_audio_utils juce_box2d juce_core juce_cryptography juce_data_structures
    juce_dsp juce_events juce_graphics juce_gui_basics juce_gui_extra juce_opengl juce_osc
    juce_product_unlocking juce_video)

foreach(module IN LISTS ORMALIN_JUCE_MODULES)
    if(NOT module STREQUAL "juce_gui_extra" AND NOT EXISTS "${ORMALIN_JUCE_MODULES_DIR}/${module}")
        file(CREATE_LINK "${JUCE_DEBIAN_MODULES_DIR}/${module}" "${ORMALIN_JUCE_MODULES_DIR}/${module}" SYMBOLIC)
    endif()
endforeach()

# What Debian's JUCEConfig.cmake does, with our module folder in place of Debian's.
include("${JUCE_CONFIG_DIR}/LV2_HELPER.cmake")
if(NOT TARGET juce::juceaide)
    add_executable(juce::juceaide IMPORTED)
    set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION "/usr/lib/x86_64-linux-gnu/juce/juceaide")
endif()
set(JUCE_MODULES_DIR "${ORMALIN_JUCE_MODULES_DIR}" CACHE INTERNAL "The path to JUCE modules")
include("${JUCE_CONFIG_DIR}/JUCEModuleSupport.cmake")
include("${JUCE_CONFIG_DIR}/JUCEUtils.cmake")

foreach(module IN LISTS ORMALIN_JUCE_MODULES)
    juce_add_module("${ORMALIN_JUCE_MODULES_DIR}/${module}" ALIAS_NAMESPACE juce)
endforeach()
