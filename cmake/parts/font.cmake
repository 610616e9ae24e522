# The font tools: glyph drawing with FreeType and font lookup through fontconfig (tools/common), shared by
# the show asset generator and the font maker zepho-font. The player itself never rasterises these fonts.
pkg_check_modules(ZEPHO_FONTTOOLS IMPORTED_TARGET freetype2 fontconfig)
if(ZEPHO_FONTTOOLS_FOUND)
  add_library(zepho_fontraster STATIC ${CMAKE_SOURCE_DIR}/tools/common/FontRaster.cpp
                                      ${CMAKE_SOURCE_DIR}/tools/common/FontLookup.cpp)
  target_include_directories(zepho_fontraster PUBLIC ${CMAKE_SOURCE_DIR}/tools/common)
  target_link_libraries(zepho_fontraster PUBLIC PkgConfig::ZEPHO_FONTTOOLS PRIVATE PNG::PNG)
  target_compile_features(zepho_fontraster PUBLIC cxx_std_20)

  add_executable(zepho-font ${CMAKE_SOURCE_DIR}/tools/font/FontTool.cpp)
  target_link_libraries(zepho-font PRIVATE zepho_fontraster)
else()
  message(WARNING "FreeType or fontconfig not found (scripts/install-deps): zepho-font is not built")
endif()

# The layer tests run the built tool and load what it makes.
function(_zepho_font_late)
  if(TARGET test_layers AND TARGET zepho-font)
    add_dependencies(test_layers zepho-font)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _zepho_font_late)
