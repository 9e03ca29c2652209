# Every build option of the project, in one place, with one prefix.
option(ORMALIN_BUILD_TESTS "Build the test programs and the TorchScript test fixtures" ON)
option(ORMALIN_BUILD_BENCHMARKS "Build the benchmarks" ON)
option(ORMALIN_SANITIZERS "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ORMALIN_FUZZ "Build the fuzz targets in fuzz/ (clang with libFuzzer; the fuzz preset)" OFF)
option(ORMALIN_THREAD_SANITIZER "Build with ThreadSanitizer" OFF)
set(ORMALIN_PYTHON "/usr/bin/python3" CACHE FILEPATH "Python interpreter with PyTorch, used to make TorchScript models")
set(ORMALIN_LV2_URI "https://halvo.example/plugins/ormalin" CACHE STRING "URI of the LV2 plug-in")
