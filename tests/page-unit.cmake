# The page's own logic under node: the change-record decoder and the protocol client.

# Change records written by the framework's own synchroniser, with the trees they must rebuild.
add_executable(ormalin-record-fixtures page/RecordFixtures.cpp)
target_link_libraries(ormalin-record-fixtures PRIVATE ormalin_core)

set(ORMALIN_RECORD_FIXTURES "${CMAKE_BINARY_DIR}/tests/page/record-fixtures.json")
add_custom_command(
    OUTPUT "${ORMALIN_RECORD_FIXTURES}"
    COMMAND "${ORMALIN_ISOLATED_HOME_RUNNER}" $<TARGET_FILE:ormalin-record-fixtures> "${ORMALIN_RECORD_FIXTURES}"
    DEPENDS ormalin-record-fixtures
    COMMENT "Recording value-tree change fixtures"
    VERBATIM)
add_custom_target(ormalin_record_fixtures ALL DEPENDS "${ORMALIN_RECORD_FIXTURES}")

file(GLOB page_unit_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/page/unit/*.test.js")
add_test(NAME page.unit
    COMMAND "${ORMALIN_ISOLATED_HOME_RUNNER}" "${ORMALIN_NODE}" --test ${page_unit_tests}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/page/unit")
set_tests_properties(page.unit PROPERTIES
    LABELS page
    TIMEOUT 120
    ENVIRONMENT "ORMALIN_RECORD_FIXTURES=${ORMALIN_RECORD_FIXTURES}")
