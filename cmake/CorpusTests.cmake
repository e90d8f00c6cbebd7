# Without the shared corpus every test that reads it skips, saying which folder is missing: each
# test program that reads the corpus runs once more with TEXORA_CORPUS_DIR naming no folder.

file(GLOB corpus_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
set(absent ${CMAKE_CURRENT_BINARY_DIR}/no-corpus-here)
foreach(src ${corpus_test_sources})
  file(STRINGS ${src} reads_corpus REGEX "CorpusPath\\(" LIMIT_COUNT 1)
  get_filename_component(name ${src} NAME_WE)
  if(reads_corpus AND TARGET ${name})
    add_test(NAME corpus_absent.${name} COMMAND ${CMAKE_COMMAND} -E env TEXORA_CORPUS_DIR=${absent}
      $<TARGET_FILE:${name}>)
    # A failure or a crash fails the test even when the skip message is there.
    set_tests_properties(corpus_absent.${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "shared corpus folder [^\n]*no-corpus-here is absent"
      FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\];C\\+\\+ exception;Sanitizer"
      LABELS core)
  endif()
endforeach()
