# Precompiled headers: most units of the libraries and tests include the same standard, GL, drawing and
# test headers (several megabytes of text each), so they are parsed once, into one header each for the
# libraries and for the tests, and every unit loads the result. Both are used only with gcc (clang
# refuses a header built with other macro definitions; the fuzz build compiles with clang).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    function(tavrin2_precompiled target kind)
    endfunction()
    return()
endif()

pkg_check_modules(PCH_DRAW REQUIRED IMPORTED_TARGET cairo pango glib-2.0 epoxy)
set(tavrin2_pch_headers
    <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
    <deque> <filesystem> <fstream> <functional> <list> <map> <memory> <mutex> <optional> <set>
    <sstream> <string> <string_view> <thread> <tuple> <unordered_map> <unordered_set> <utility>
    <variant> <vector> <immintrin.h> <epoxy/gl.h> <cairo.h> <glib-object.h> <pango/pango.h>)
# Only C++ units take them: the few C sources keep their own includes.
list(TRANSFORM tavrin2_pch_headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
list(TRANSFORM tavrin2_pch_headers APPEND ">")

add_library(tavrin2_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/PrecompiledAnchor.cpp)
target_link_libraries(tavrin2_pch PRIVATE PkgConfig::PCH_DRAW)
target_precompile_headers(tavrin2_pch PRIVATE ${tavrin2_pch_headers})

# The tests' header adds GoogleTest; find_package runs here so that both see the same GTest targets.
if(TAVRIN2_BUILD_TESTS)
    find_package(GTest REQUIRED)
    add_library(tavrin2_test_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/PrecompiledAnchor.cpp)
    target_link_libraries(tavrin2_test_pch PRIVATE PkgConfig::PCH_DRAW GTest::gtest)
    target_precompile_headers(tavrin2_test_pch PRIVATE ${tavrin2_pch_headers} $<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h>>)
endif()

# kind: library (the libraries' header) or test (with GoogleTest). gcc takes a precompiled header only
# where the macros it depends on are the same (-pthread for every unit, see the top CMakeLists; the
# GoogleTest macros for the tests); a unit where one differs warns and reads the headers as text, so
# every unit can find them.
function(tavrin2_precompiled target kind)
    target_include_directories(${target} SYSTEM PRIVATE ${PCH_DRAW_INCLUDE_DIRS})
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
    if(kind STREQUAL "test")
        target_link_libraries(${target} PRIVATE GTest::gtest)
        target_precompile_headers(${target} REUSE_FROM tavrin2_test_pch)
    else()
        target_precompile_headers(${target} REUSE_FROM tavrin2_pch)
    endif()
endfunction()
