# Sources that many test and bench programs list (kits, the allocation counter) are compiled once, each in
# an object library of its own, and linked into every program that lists them: the same objects as
# before, from one compile instead of one per program.
#   tavrin2_shared_source(<library> SOURCES <files...> [LIBS <libraries...>] [TEST])
# makes such a library (TEST: it takes the tests' precompiled header, see cmake/Precompiled.cmake);
#   tavrin2_split_shared(<sources_var> <libraries_var> <sources...>)
# sorts a program's sources into its own and the shared libraries to link in their place.
function(tavrin2_shared_source library)
    cmake_parse_arguments(S "TEST" "" "SOURCES;LIBS" ${ARGN})
    add_library(${library} OBJECT ${S_SOURCES})
    target_include_directories(${library} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${library} PRIVATE ${S_LIBS})
    if(S_TEST)
        tavrin2_precompiled(${library} test)
    else()
        tavrin2_precompiled(${library} library)
    endif()
    foreach(source ${S_SOURCES})
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE
            OUTPUT_VARIABLE path)
        set_property(GLOBAL PROPERTY TAVRIN2_SHARED_SOURCE:${path} ${library})
    endforeach()
endfunction()

function(tavrin2_split_shared sources_var libraries_var)
    set(own)
    set(shared)
    foreach(source ${ARGN})
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE
            OUTPUT_VARIABLE path)
        get_property(library GLOBAL PROPERTY TAVRIN2_SHARED_SOURCE:${path})
        if(library)
            list(APPEND shared ${library})
        else()
            list(APPEND own ${source})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES shared)
    set(${sources_var} ${own} PARENT_SCOPE)
    set(${libraries_var} ${shared} PARENT_SCOPE)
endfunction()

# The allocation counter replaces operator new: as an object library it is linked whole, as when each
# program compiled it.
tavrin2_shared_source(tavrin2_allocation_count SOURCES ${CMAKE_SOURCE_DIR}/tests/core/AllocationCount.cpp)
