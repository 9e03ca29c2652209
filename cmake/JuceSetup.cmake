# Our JUCE: Debian's modules as they are, except those with patches in cmake/juce-patches/<module>/,
# which are copied into the build tree and patched. Every module is added from one folder (links
# to Debian's, the patched copies) so that a single include path resolves <juce_gui_extra/...> and
# the like to the patched headers.

set(JUCE_CONFIG_DIR "/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5")
set(JUCE_DEBIAN_MODULES_DIR "/usr/share/juce/modules")

if(NOT EXISTS "${JUCE_CONFIG_DIR}/JUCEUtils.cmake" OR NOT EXISTS "${JUCE_DEBIAN_MODULES_DIR}/juce_core")
    message(FATAL_ERROR "JUCE 7.0.5 not found: run scripts/setup.sh (package juce-modules-source)")
endif()

find_program(PATCH_PROGRAM patch REQUIRED)

set(ORMALIN_JUCE_MODULES_DIR "${CMAKE_BINARY_DIR}/juce-modules")
set(juce_patches_dir "${CMAKE_CURRENT_LIST_DIR}/juce-patches")

# A patch outside a module's folder would be silently left out.
file(GLOB stray_patches "${juce_patches_dir}/*.patch")
if(stray_patches)
    message(FATAL_ERROR "JUCE patches must sit in the folder of the module they patch "
                        "(cmake/juce-patches/<module>/): ${stray_patches}")
endif()

# CONFIGURE_DEPENDS: a new patch reconfigures an existing build.
file(GLOB ORMALIN_JUCE_PATCHES CONFIGURE_DEPENDS RELATIVE "${juce_patches_dir}" "${juce_patches_dir}/*/*.patch")
list(SORT ORMALIN_JUCE_PATCHES)
set(ORMALIN_PATCHED_JUCE_MODULES "")
set(patch_digest_input "")
foreach(patch_name IN LISTS ORMALIN_JUCE_PATCHES)
    get_filename_component(module "${patch_name}" DIRECTORY)
    if(NOT EXISTS "${JUCE_DEBIAN_MODULES_DIR}/${module}")
        message(FATAL_ERROR "JUCE patch for a module that does not exist: cmake/juce-patches/${patch_name}")
    endif()
    list(APPEND ORMALIN_PATCHED_JUCE_MODULES "${module}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${juce_patches_dir}/${patch_name}")
    file(SHA256 "${juce_patches_dir}/${patch_name}" patch_hash)
    string(APPEND patch_digest_input "${patch_name}:${patch_hash};")
endforeach()
list(REMOVE_DUPLICATES ORMALIN_PATCHED_JUCE_MODULES)
string(SHA256 patch_digest "${patch_digest_input}")

set(patch_stamp "${ORMALIN_JUCE_MODULES_DIR}/.patched")
set(previous_digest "")
if(EXISTS "${patch_stamp}")
    file(READ "${patch_stamp}" previous_digest)
endif()

set(patched_modules_present TRUE)
foreach(module IN LISTS ORMALIN_PATCHED_JUCE_MODULES)
    if(NOT IS_DIRECTORY "${ORMALIN_JUCE_MODULES_DIR}/${module}" OR IS_SYMLINK "${ORMALIN_JUCE_MODULES_DIR}/${module}")
        set(patched_modules_present FALSE)
    endif()
endforeach()

# Re-copy and re-patch only when the patch set changed, so a reconfigure does not rebuild JUCE.
if(NOT previous_digest STREQUAL patch_digest OR NOT patched_modules_present)
    file(REMOVE_RECURSE "${ORMALIN_JUCE_MODULES_DIR}")
    file(MAKE_DIRECTORY "${ORMALIN_JUCE_MODULES_DIR}")
    foreach(module IN LISTS ORMALIN_PATCHED_JUCE_MODULES)
        file(COPY "${JUCE_DEBIAN_MODULES_DIR}/${module}" DESTINATION "${ORMALIN_JUCE_MODULES_DIR}")
    endforeach()

    foreach(patch_name IN LISTS ORMALIN_JUCE_PATCHES)
        get_filename_component(module "${patch_name}" DIRECTORY)
        execute_process(
            COMMAND "${PATCH_PROGRAM}" -p1 --forward --batch --silent -d "${ORMALIN_JUCE_MODULES_DIR}/${module}"
                    -i "${juce_patches_dir}/${patch_name}"
            RESULT_VARIABLE patch_result
            OUTPUT_VARIABLE patch_output
            ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            file(REMOVE_RECURSE "${ORMALIN_JUCE_MODULES_DIR}")
            message(FATAL_ERROR "JUCE patch does not apply: cmake/juce-patches/${patch_name}\n${patch_output}")
        endif()
        message(STATUS "JUCE patch applied: cmake/juce-patches/${patch_name}")
    endforeach()

    file(WRITE "${patch_stamp}" "${patch_digest}")
endif()

set(ORMALIN_JUCE_MODULES
    juce_analytics juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_plugin_client
    juce_audio_processors juce_audio_utils juce_box2d juce_core juce_cryptography juce_data_structures
    juce_dsp juce_events juce_graphics juce_gui_basics juce_gui_extra juce_opengl juce_osc
    juce_product_unlocking juce_video)

foreach(module IN LISTS ORMALIN_JUCE_MODULES)
    if(NOT module IN_LIST ORMALIN_PATCHED_JUCE_MODULES AND NOT EXISTS "${ORMALIN_JUCE_MODULES_DIR}/${module}")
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
