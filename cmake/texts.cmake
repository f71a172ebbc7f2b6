# The typewriter's page text and the notes: built from their sources in data/ by mktext, which
# checks every line and stops the build with "file:line: what is wrong" when one breaks a rule.
add_executable(mktext tools/mktext/mktext.cpp tools/mktext/textsource.cpp)
target_include_directories(mktext PRIVATE tools/mktext)

add_custom_command(
  OUTPUT ${OLF_GEN_DIR}/texts.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${OLF_GEN_DIR}
  COMMAND mktext ${OLF_GEN_DIR}/texts.cpp
          ${CMAKE_SOURCE_DIR}/data/teksti.txt ${CMAKE_SOURCE_DIR}/data/notes.txt
  DEPENDS mktext ${CMAKE_SOURCE_DIR}/data/teksti.txt ${CMAKE_SOURCE_DIR}/data/notes.txt
  COMMENT "Building the page text and the notes")
list(APPEND OLF_GENERATED_SOURCES ${OLF_GEN_DIR}/texts.cpp)

# The tests also check the reader's rules on broken lines; the test program is defined after
# this file is read, so this runs at the end of the directory.
function(olf_texts_add_reader_to_tests)
  if(TARGET olf_tests)
    target_sources(olf_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/mktext/textsource.cpp)
    target_include_directories(olf_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/mktext)
  endif()
endfunction()
cmake_language(DEFER CALL olf_texts_add_reader_to_tests)
