# The model tool zepho-model: converts common 3D formats through the Open Asset Import Library (linked
# into this tool only; the player reads its own model format alone) and shows what model files hold.
pkg_check_modules(ASSIMP IMPORTED_TARGET assimp)
find_library(ZEPHO_STB_LIBRARY stb)
if(ASSIMP_FOUND AND ZEPHO_STB_LIBRARY)
  file(GLOB ZEPHO_MODEL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/model/*.cpp)
  add_executable(zepho-model ${ZEPHO_MODEL_SOURCES})
  target_include_directories(zepho-model PRIVATE /usr/include/stb)
  target_link_libraries(zepho-model PRIVATE zepho_scene PkgConfig::ASSIMP ${ZEPHO_STB_LIBRARY})
else()
  message(WARNING "assimp or stb not found (scripts/install-deps): zepho-model is not built")
endif()

# The scene tests and the authoring guide's tests run the built tool.
function(_zepho_model_late)
  if(TARGET test_scene AND TARGET zepho-model)
    add_dependencies(test_scene zepho-model)
  endif()
  if(TARGET test_showapp AND TARGET zepho-model)
    add_dependencies(test_showapp zepho-model)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _zepho_model_late)
