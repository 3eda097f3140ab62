# What `cmake --install` puts where, and the Debian package CPack makes of it:
#   cmake --install build --prefix /usr/local
#   (cd build && cpack -G DEB)        # plenivar_<version>_amd64.deb
# The programs find the installed data beside their bin folder
# (shell/data_dir.h), so an installed tree still plays when moved elsewhere.

foreach(program plenivar plenivar-capture plenivar-pack plenivar-inspect)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(TARGET plenivar-data AND TARGET plenivar-pack)
  install(FILES ${PROJECT_BINARY_DIR}/show/data.dat DESTINATION ${CMAKE_INSTALL_DATADIR}/plenivar)
endif()

# The icon is painted by the content generator, like everything the show shows.
if(TARGET plenivar-content)
  set(PLENIVAR_ICON ${PROJECT_BINARY_DIR}/packaging/plenivar.png)
  add_custom_command(
    OUTPUT ${PLENIVAR_ICON}
    COMMAND plenivar-content --icon ${PLENIVAR_ICON}
    DEPENDS plenivar-content
    COMMENT "Painting the program's icon"
    VERBATIM)
  add_custom_target(plenivar-icon ALL DEPENDS ${PLENIVAR_ICON})
  install(FILES ${PLENIVAR_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
endif()
install(FILES packaging/plenivar.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Man pages, with the version filled in, compressed as Debian keeps them when
# gzip is there.
find_program(PLENIVAR_GZIP gzip)
set(PLENIVAR_MAN_PAGES)
foreach(page plenivar plenivar-capture plenivar-pack plenivar-inspect)
  set(source ${PROJECT_SOURCE_DIR}/packaging/${page}.1)
  set(filled ${PROJECT_BINARY_DIR}/packaging/${page}.1)
  configure_file(${source} ${filled} @ONLY)
  if(PLENIVAR_GZIP)
    add_custom_command(
      OUTPUT ${filled}.gz
      COMMAND ${PLENIVAR_GZIP} -9nkf ${filled}
      DEPENDS ${filled}
      VERBATIM)
    list(APPEND PLENIVAR_MAN_PAGES ${filled}.gz)
  else()
    list(APPEND PLENIVAR_MAN_PAGES ${filled})
  endif()
endforeach()
add_custom_target(plenivar-man ALL DEPENDS ${PLENIVAR_MAN_PAGES})
install(FILES ${PLENIVAR_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package. Dependencies on shared libraries are computed by
# dpkg-shlibdeps (package dpkg-dev) from the installed programs; the GL and
# EGL libraries are opened at run time, so they are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plenivar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "plenivar")
set(CPACK_PACKAGE_CONTACT "plenivar developers <plenivar@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audiovisual demo")
set(CPACK_PACKAGE_DESCRIPTION
  "A tracker module plays and, in step with it, a fixed show of pictures and\n3D scenes is rendered with OpenGL. Includes plenivar-capture, which renders\nthe show offline to frames, sound and video, and the tools that pack and\ninspect its data.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libepoxy opens libGL itself at run time, so no linked library names it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ffmpeg, xvfb")
include(CPack)
