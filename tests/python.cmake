# The Python module, label "python": each test case of python/tests is a CTest test of its own,
# run by Debian's python3 with the built module, the command line and the models it compares with.
set(python_tests_dir "${PROJECT_SOURCE_DIR}/python/tests")
set(python_test_environment
    "PYTHONPATH=${ORMALIN_PYTHON_MODULE_DIR}:${python_tests_dir}:${PROJECT_SOURCE_DIR}/python/examples"
    "ORMALIN_CLI=$<TARGET_FILE:ormalin-cli>"
    "ORMALIN_EXAMPLE_MODELS_DIR=${ORMALIN_EXAMPLE_MODELS_DIR}"
    "ORMALIN_TEST_MODELS_DIR=${ORMALIN_TEST_MODELS_DIR}"
    "PYTHONDONTWRITEBYTECODE=1")

file(GLOB python_test_files CONFIGURE_DEPENDS "${python_tests_dir}/test_*.py")
foreach(test_file IN LISTS python_test_files)
    get_filename_component(test_module "${test_file}" NAME_WE)
    # The cases, read from the file: "class Name(" opens a group, "def test_" is a case in it.
    file(STRINGS "${test_file}" lines REGEX "^class [A-Za-z_0-9]+\\(|^    def test_[A-Za-z_0-9]+\\(")
    set(test_class "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^class ([A-Za-z_0-9]+)\\(")
            set(test_class "${CMAKE_MATCH_1}")
        elseif(line MATCHES "def (test_[A-Za-z_0-9]+)\\(")
            set(test_case "${test_module}.${test_class}.${CMAKE_MATCH_1}")
            add_test(NAME python.${test_case}
                COMMAND "${ORMALIN_ISOLATED_HOME_RUNNER}" "${ORMALIN_PYTHON}" -m unittest -v "${test_case}"
                WORKING_DIRECTORY "${python_tests_dir}")
            set_tests_properties(python.${test_case} PROPERTIES LABELS python TIMEOUT 300 ENVIRONMENT "${python_test_environment}")
        endif()
    endforeach()
endforeach()
