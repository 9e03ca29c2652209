# The real page in headless Chromium against the native bridge harness, one test per file.
# Needs the npm packages of tests/page (scripts/setup.sh installs them) and /usr/bin/chromium.
file(GLOB page_e2e_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/page/e2e/*.test.js")
set(ORMALIN_PAGE_ARTEFACTS "${CMAKE_BINARY_DIR}/tests/page/screenshots")

foreach(test_file IN LISTS page_e2e_tests)
    get_filename_component(test_name "${test_file}" NAME_WE)
    set(name "page.EndToEnd.${test_name}")
    add_test(NAME ${name}
        COMMAND "${ORMALIN_ISOLATED_HOME_RUNNER}" "${CMAKE_CURRENT_SOURCE_DIR}/page/e2e/run.sh" "${ORMALIN_NODE}" "${test_file}"
        WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/page/e2e")
    set_tests_properties(${name} PROPERTIES
        LABELS page
        RUN_SERIAL TRUE
        TIMEOUT 600
        ENVIRONMENT "ORMALIN_BRIDGE_HARNESS=$<TARGET_FILE:ormalin-bridge-harness>;ORMALIN_PAGE_DIR=${PROJECT_SOURCE_DIR}/Resources/public;ORMALIN_EXAMPLE_MODELS_DIR=${ORMALIN_EXAMPLE_MODELS_DIR};ORMALIN_TEST_MODELS_DIR=${CMAKE_BINARY_DIR}/test-models;ORMALIN_PAGE_ARTEFACTS=${ORMALIN_PAGE_ARTEFACTS}")
endforeach()
