# Brief fuzz runs inside ctest, so that a regression shows in every test run: the fuzz
# targets are built by clang as a project of their own (fuzz/CMakeLists.txt), then each runs
# for 20 seconds from its saved corpus. New inputs go to a folder in the build tree, so the
# saved corpus stays as committed; a crashing input is kept in fuzz-artifacts/.
include(ExternalProject)

find_program(FELM_CLANGXX NAMES clang++-14 clang++)
if(NOT FELM_CLANGXX)
    message(FATAL_ERROR "The fuzz targets need clang++ (packages clang and libclang-rt-14-dev)")
endif()

set(felm_fuzz_bin ${CMAKE_BINARY_DIR}/fuzz)
set(felm_fuzz_targets linebreaks search roundtrip codepage document)
ExternalProject_Add(felm_fuzz
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/fuzz
    BINARY_DIR ${felm_fuzz_bin}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${FELM_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    # The text core it fuzzes lives outside its source folder: always let its own build decide.
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
)

foreach(target IN LISTS felm_fuzz_targets)
    set(scratch ${CMAKE_BINARY_DIR}/fuzz-corpus/${target})
    file(MAKE_DIRECTORY ${scratch} ${CMAKE_BINARY_DIR}/fuzz-artifacts)
    add_test(NAME fuzz_${target}
        COMMAND ${felm_fuzz_bin}/fuzz_${target} -max_total_time=20 -timeout=10
                -print_final_stats=1 -artifact_prefix=${CMAKE_BINARY_DIR}/fuzz-artifacts/${target}-
                ${scratch} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${target})
    set_tests_properties(fuzz_${target} PROPERTIES TIMEOUT 120 LABELS fuzz)
endforeach()
