# The module writer and the show's module tune: used by the show asset generator and tested on its own
# (tests/music plays what it writes through the player's sound system).
add_library(zepho_music STATIC ${CMAKE_SOURCE_DIR}/tools/music/ModWriter.cpp ${CMAKE_SOURCE_DIR}/tools/music/VaspeTune.cpp)
target_include_directories(zepho_music PUBLIC ${CMAKE_SOURCE_DIR}/tools/music)
target_compile_features(zepho_music PUBLIC cxx_std_20)
