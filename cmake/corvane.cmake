# corvane_library(NAME DEPS...): a static library from every .cpp below the
# calling folder, with src/ as the include root.
function(corvane_library name)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# corvane_no_vptr_check(TARGET): UBSan's vptr check off for a program that
# loads JavaScriptCore (the window's web view). JSC releases its shared_ptr
# control blocks through libstdc++'s inline code, which the dynamic linker
# resolves to the program's own instrumented copy; that copy's vptr check
# cannot know the library's types and reports them as invalid. The program's
# first object file supplies the copy, so compiling the program's own files
# without the check is enough.
function(corvane_no_vptr_check target)
  if(CORVANE_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
  endif()
endfunction()
