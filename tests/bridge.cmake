# The web UI bridge. Label "bridge": the codec, the component's routes, the router and the
# synchroniser without a web view, with URL round trips through node. Label "app": the real web
# view under a virtual display.
find_program(ORMALIN_NODE node REQUIRED)

ormalin_add_test_program(ormalin_bridge_tests bridge
    native/BrowserComponentTest.cpp
    native/BrowserEventRouterTest.cpp
    native/BrowserValueTreeSynchroniserTest.cpp
    native/Utf8TextTest.cpp)
target_compile_definitions(ormalin_bridge_tests PRIVATE
    ORMALIN_NODE_EXECUTABLE="${ORMALIN_NODE}"
    ORMALIN_URL_ROUNDTRIP_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/bridge/url-roundtrip.js")

# The real web view. The program sits in a folder of its own laid out as a plug-in module's:
# Resources/public holds the echo page (as index.html), Resources/webview the helper program.
set(webview_host_dir "${CMAKE_CURRENT_BINARY_DIR}/webview-host")
add_executable(ormalin_webview_tests webview/WebViewTest.cpp webview/EditorTest.cpp webview/ProcessTable.cpp webview/NativeWindows.cpp webview/WindowEventsTest.cpp native/WindowManagerAtoms.cpp)
target_link_libraries(ormalin_webview_tests PRIVATE ormalin_test_support)
target_include_directories(ormalin_webview_tests PRIVATE native)
target_link_libraries(ormalin_webview_tests PRIVATE X11)
set_target_properties(ormalin_webview_tests PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${webview_host_dir}"
    CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_SOURCE_DIR}/run-with-display.sh")
add_dependencies(ormalin_webview_tests ormalin-webview)
add_custom_command(TARGET ormalin_webview_tests POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${webview_host_dir}/Resources/public" "${webview_host_dir}/Resources/webview"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_CURRENT_SOURCE_DIR}/webview/echo-page.html" "${webview_host_dir}/Resources/public/index.html"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_CURRENT_SOURCE_DIR}/webview/elsewhere.html" "${webview_host_dir}/Resources/public/elsewhere.html"
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:ormalin-webview>" "${webview_host_dir}/Resources/webview/ormalin-webview"
    VERBATIM)
ormalin_scaled_timeout(webview_timeout 300)
gtest_discover_tests(ormalin_webview_tests
    PROPERTIES LABELS app TIMEOUT ${webview_timeout} RUN_SERIAL TRUE
    DISCOVERY_TIMEOUT 60)
