# The page's requests: the plug-in client and its handlers over a recording page, in an isolated
# HOME, and the page harness driven end to end as a separate process.
ormalin_add_test_program(ormalin_requests_tests bridge
    native/PluginClientTest.cpp
    native/ParameterRequestsTest.cpp
    native/ParameterGestureTest.cpp
    native/RequestFieldsTest.cpp
    native/FileRequestsTest.cpp
    native/BridgeHarnessTest.cpp)
add_dependencies(ormalin_requests_tests ormalin-bridge-harness)
target_compile_definitions(ormalin_requests_tests PRIVATE
    ORMALIN_BRIDGE_HARNESS="$<TARGET_FILE:ormalin-bridge-harness>")
