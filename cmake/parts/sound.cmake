# The sound tests and benchmark encode their MP3 fixtures with LAME. The player itself never encodes
# MP3, so the library is linked only into those two programs, once they exist (tests/ and bench/ are
# added after the parts are included, hence the deferred call).
find_library(ZEPHO_MP3LAME_LIBRARY mp3lame)
function(zepho_sound_link_lame)
  if(NOT ZEPHO_MP3LAME_LIBRARY)
    message(WARNING "libmp3lame not found: test_sound and bench_sound cannot be linked")
    return()
  endif()
  foreach(target test_sound bench_sound)
    if(TARGET ${target})
      target_link_libraries(${target} PRIVATE ${ZEPHO_MP3LAME_LIBRARY})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zepho_sound_link_lame)
