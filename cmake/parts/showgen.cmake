# The show asset generator. Its outputs are committed under show/; rebuild them with
#   build/showgen show
find_library(MP3LAME_LIBRARY mp3lame)
if(MP3LAME_LIBRARY)
  file(GLOB SHOWGEN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/showgen/*.cpp)
  add_executable(showgen ${SHOWGEN_SOURCES})
  # The scene library writes the models of the scene-drawing layers.
  target_link_libraries(showgen PRIVATE zepho_scene PkgConfig::GLDEPS PNG::PNG JPEG::JPEG ${MP3LAME_LIBRARY})
endif()
