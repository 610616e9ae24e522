# The crash report tests run the player itself (an unknown layer, injected faults), so it must be built
# before them. The tests directory is read after this file; attach the dependency once both exist.
function(_zepho_guard_late)
  if(TARGET test_guard AND TARGET zepho)
    add_dependencies(test_guard zepho)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _zepho_guard_late)
