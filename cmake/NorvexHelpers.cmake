# norvex_add_library(NAME DIR dir [GUI] [DEPS dep...])
# Builds a static library from every .cpp in DIR (not recursive).  A folder whose
# sources have not been written yet still yields a linkable library.  DEPS are the
# program's own libraries below this one (public: its headers include theirs); external
# libraries are linked PRIVATE by the caller unless a public header needs them.
# With NORVEX_SHARED_CHECK the library is shared and linked with --no-undefined, so a
# library that uses another it does not link fails to build.
function(norvex_add_library name)
    cmake_parse_arguments(ARG "GUI" "DIR" "DEPS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
    file(GLOB hdrs CONFIGURE_DEPENDS ${ARG_DIR}/*.h)
    if(NOT srcs)
        set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
        file(WRITE ${empty} "// no sources yet\n")
        set(srcs ${empty})
    endif()
    if(NORVEX_SHARED_CHECK)
        add_library(${name} SHARED ${srcs} ${hdrs})
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
        # No NAME_EXPORTS definition: the objects then compile exactly as in the static
        # build, and come from the compiler cache.
        set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
    else()
        add_library(${name} STATIC ${srcs} ${hdrs})
    endif()
    target_link_libraries(${name} PUBLIC norvex_options ${ARG_DEPS})
    if(ARG_GUI)
        target_compile_definitions(${name} PUBLIC QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII)
        target_link_libraries(${name} PUBLIC Qt6::Widgets)
    endif()
endfunction()
