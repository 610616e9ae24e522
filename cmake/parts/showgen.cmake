# The show asset generator. Its outputs are committed under show/; rebuild them with
#   build/showgen show
find_library(MP3LAME_LIBRARY mp3lame)
if(MP3LAME_LIBRARY)
  file(GLOB SHOWGEN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/showgen/*.cpp)
  add_executable(showgen ${SHOWGEN_SOURCES})
  target_link_libraries(showgen PRIVATE PkgConfig::GLDEPS PNG::PNG JPEG::JPEG ${MP3LAME_LIBRARY} zepho_music zepho_fontraster)
  # The scenes of the modifier demos are built by the same code as their tests' scenes.
  target_link_libraries(showgen PRIVATE zepho_scene)
  target_include_directories(showgen PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
