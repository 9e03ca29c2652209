# The built VST3 and LV2 in a small host made of the framework's own plug-in hosting classes.
# It compiles its own copy of the framework with hosting on (the core library's has none) and
# links nothing of the plug-in: it reaches the plug-in only through the bundles, as a host does.
add_executable(ormalin_plugin_host_tests
    native/TestMain.cpp
    native/WindowManagerAtoms.cpp
    plugin-host/PluginFormatUnderTest.cpp
    plugin-host/LivePlayer.cpp
    plugin-host/PluginHostTest.cpp
    plugin-host/InstalledPluginTest.cpp
    plugin-host/PluginTortureTest.cpp
    ${PROJECT_SOURCE_DIR}/bench/support/ProcessFigures.cpp)
target_include_directories(ormalin_plugin_host_tests PRIVATE native ${PROJECT_SOURCE_DIR}/bench/support)
target_link_libraries(ormalin_plugin_host_tests PRIVATE
    juce::juce_audio_processors
    juce::juce_gui_extra
    juce::juce_events
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags
    GTest::gtest
    X11)
target_compile_definitions(ormalin_plugin_host_tests PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    ORMALIN_VST3_BUNDLE="${ORMALIN_ARTEFACTS}/VST3/ormalin.vst3"
    ORMALIN_LV2_FOLDER="${ORMALIN_ARTEFACTS}/LV2"
    ORMALIN_LV2_URI="${ORMALIN_LV2_URI}"
    ORMALIN_TEST_MODELS_DIR="${ORMALIN_TEST_MODELS_DIR}"
    ORMALIN_EXAMPLE_MODELS_DIR="${ORMALIN_EXAMPLE_MODELS_DIR}")
target_compile_options(ormalin_plugin_host_tests PRIVATE -Wno-dangling-pointer)
# The bundles, with the web-view helper and the page inside, and the fixture models.
add_dependencies(ormalin_plugin_host_tests ormalin_webview_resources ormalin_test_models ormalin_example_models)
set_target_properties(ormalin_plugin_host_tests PROPERTIES
    CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_SOURCE_DIR}/run-with-display.sh")

# The InHome tests (the installed plug-ins) are run by the install test alone: neither filter
# matches their names. Real-time paced audio and a shared display: one at a time. The VST3 group holds the editor
# opened and closed 300 times, a few minutes on a busy machine. The torture test is a group of
# its own, a short seeded run of each format (scripts/run-torture.sh plays it at length).
ormalin_scaled_timeout(vst3_timeout 600)
ormalin_scaled_timeout(lv2_timeout 300)
ormalin_scaled_timeout(torture_timeout 600)
gtest_discover_tests(ormalin_plugin_host_tests
    TEST_FILTER "*/VST3-*TorturedPlugin*"
    PROPERTIES LABELS app TIMEOUT ${vst3_timeout} RUN_SERIAL TRUE
    DISCOVERY_TIMEOUT 60)
gtest_discover_tests(ormalin_plugin_host_tests
    TEST_FILTER "*/LV2-*TorturedPlugin*"
    PROPERTIES LABELS lv2 TIMEOUT ${lv2_timeout} RUN_SERIAL TRUE
    DISCOVERY_TIMEOUT 60)
gtest_discover_tests(ormalin_plugin_host_tests
    TEST_FILTER "*TorturedPlugin*"
    PROPERTIES LABELS app TIMEOUT ${torture_timeout} RUN_SERIAL TRUE
    DISCOVERY_TIMEOUT 60)
