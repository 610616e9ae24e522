# Installation (cmake --install) and the Debian package (cpack -G DEB, or the "package" target).
#
# The player carries its show inside the executable, so nothing else is needed at run time: the package
# holds the programs, a manual page for each (made from its --help with help2man at build time), the
# desktop entry and icon that put the player in the desktop's menu, and the copyright file.
include(GNUInstallDirs)

# Installing and packaging take what is built: they do not build everything first, so that the package
# test of a built tree costs seconds. Build, then install or package.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(ZEPHO_PROGRAMS zepho zepho-pak)
foreach(tool zepho-model zepho-font)
  if(TARGET ${tool})
    list(APPEND ZEPHO_PROGRAMS ${tool})
  endif()
endforeach()
install(TARGETS ${ZEPHO_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# One line for each manual page's NAME section.
set(ZEPHO_SUMMARY_zepho "play the ZephoNG show on screen or record it to a video file")
set(ZEPHO_SUMMARY_zepho-pak "create, list and extract ZephoNG show archives")
set(ZEPHO_SUMMARY_zepho-model "convert 3D models to the ZephoNG model format and show what model files hold")
set(ZEPHO_SUMMARY_zepho-font "make ZephoNG bitmap fonts from a font file or family")

find_program(ZEPHO_HELP2MAN help2man)
find_program(ZEPHO_GZIP gzip)
if(ZEPHO_HELP2MAN AND ZEPHO_GZIP)
  set(pages "")
  foreach(program ${ZEPHO_PROGRAMS})
    set(page "${CMAKE_BINARY_DIR}/man/${program}.1.gz")
    # The date comes from SOURCE_DATE_EPOCH when it is set, so the page can be made reproducibly.
    add_custom_command(OUTPUT "${page}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/man"
      COMMAND ${ZEPHO_HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
              "--name=${ZEPHO_SUMMARY_${program}}" --output=${CMAKE_BINARY_DIR}/man/${program}.1
              $<TARGET_FILE:${program}>
      COMMAND ${ZEPHO_GZIP} -9nf ${CMAKE_BINARY_DIR}/man/${program}.1
      DEPENDS ${program}
      COMMENT "Manual page of ${program}"
      VERBATIM)
    list(APPEND pages "${page}")
  endforeach()
  add_custom_target(zepho_manpages ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man or gzip not found (scripts/install-deps): no manual pages are made or installed")
endif()

install(FILES ${CMAKE_SOURCE_DIR}/packaging/zepho.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/zepho.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zepho)

set(CPACK_PACKAGE_NAME zepho)
set(CPACK_PACKAGE_VENDOR "ZephoNG developers")
set(CPACK_PACKAGE_CONTACT "ZephoNG developers <zephong@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time show player")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "ZephoNG plays a scripted audiovisual show (the built-in show, or one in a folder) in a window, or "
       "records it into a video file.\n"
       "It comes with zepho-pak (show archives), zepho-model (3D models) and zepho-font (bitmap fonts).")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the programs link, by the names of their packages (dpkg-shlibdeps from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time rather than linked: the EGL loader (off-screen recording) and Mesa's drivers, which
# include the software renderer used when no graphics driver is there.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libegl1, libgl1-mesa-dri")
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
