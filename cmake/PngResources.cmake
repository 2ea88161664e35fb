# PNG resources: pictures under resources/png embedded into a target at build time, found at run time
# by their integer id with Media::findPngResource(id) and drawn through Media::ImageService::loadFromResource.
#
#   tavrin2_png_resources(<target> RESOURCES <id> <file.png> [<id> <file.png>]...)
#
# One build step writes every file's bytes and the id table into one generated source; it runs again
# when a picture changes, and an unchanged result leaves the source untouched.

set(TAVRIN2_PNG_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/PngEmbed.cmake)

function(tavrin2_png_resources target)
    cmake_parse_arguments(P "" "" "RESOURCES" ${ARGN})
    list(LENGTH P_RESOURCES count)
    math(EXPR odd "${count} % 2")
    if(count EQUAL 0 OR odd)
        message(FATAL_ERROR "tavrin2_png_resources: expected <id> <file.png> pairs")
    endif()
    set(ids)
    set(files)
    foreach(item IN LISTS P_RESOURCES)
        if(NOT expectFile)
            if(NOT item MATCHES "^[1-9][0-9]*$" OR item IN_LIST ids)
                message(FATAL_ERROR "PNG resource id ${item}: expected a positive integer used once")
            endif()
            list(APPEND ids ${item})
            set(expectFile ON)
        else()
            list(APPEND files ${item})
            set(expectFile OFF)
        endif()
    endforeach()

    set(output ${CMAKE_CURRENT_BINARY_DIR}/PngResources.cpp)
    string(REPLACE ";" "|" pairs "${P_RESOURCES}")
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DRESOURCES=${pairs} -P ${TAVRIN2_PNG_EMBED_SCRIPT}
        DEPENDS ${files} ${TAVRIN2_PNG_EMBED_SCRIPT}
        COMMENT "Embedding PNG resources"
        VERBATIM)
    set_source_files_properties(${output} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    target_sources(${target} PRIVATE ${output})
endfunction()
