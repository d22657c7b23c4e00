# The Debian package's own files: the desktop's view of the program (menu
# entry, icon theme, software-centre entry, manual page), the changelog and
# the copyright file, and the package's settings.

install(FILES ${QVG_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Debian wants the manual page and the changelog compressed without a time
# stamp, and the licence texts written out in the copyright file. Made when
# the build is configured, again whenever a source changes.
set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${generated})
foreach(pair "qel_vardek_gate.1|qel_vardek_gate.1.gz" "changelog|changelog.gz")
  string(REPLACE "|" ";" pair ${pair})
  list(GET pair 0 source)
  list(GET pair 1 output)
  execute_process(COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    OUTPUT_FILE ${generated}/${output} COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source})
endforeach()

# A continuation line per licence line, " ." for an empty one.
file(READ ${PROJECT_SOURCE_DIR}/resources/ChakraPetch-OFL.txt ofl)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/ChakraPetch-OFL.txt)
string(REGEX REPLACE "[ \t\r]+\n" "\n" ofl "${ofl}")
string(STRIP "${ofl}" ofl)
string(REPLACE "\n" "\n " ofl " ${ofl}")
string(REGEX REPLACE "\n \n" "\n .\n" ofl "${ofl}")
string(REGEX REPLACE "\n \n" "\n .\n" ofl "${ofl}")
set(QVG_OFL_TEXT "${ofl}")
configure_file(copyright.in ${generated}/copyright @ONLY)

# The menu entry takes the types of media_types.txt, and Plasma's file
# manager offers "Send to VARDEK" for the same. Executable: Plasma only reads
# service menus that are, or that lie where the user can't write (so a
# package's would do without, but one installed under ~/.local would not).
configure_file(${QVG_APP_ID}.desktop ${generated}/${QVG_APP_ID}.desktop @ONLY)
install(FILES ${generated}/${QVG_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(send-to-vardek.desktop.in ${generated}/${QVG_APP_ID}.send-to-vardek.desktop @ONLY)
install(FILES ${generated}/${QVG_APP_ID}.send-to-vardek.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# desktop-file-utils watches /usr/share/applications with a dpkg trigger of
# its own and refreshes the MIME cache whenever a package puts an entry
# there, so the package needs no maintainer script for it.

install(FILES ${generated}/qel_vardek_gate.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${generated}/changelog.gz ${generated}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})

# The simulated device only on request: cmake --install BUILD --component sim
# (no package holds it, so it stays out of qvg_installed).
install(TARGETS qvg_sim_device RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim EXCLUDE_FROM_ALL)

# cpack -G DEB in the build folder; the dependencies are read from the
# program's own links by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QVG_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QVG_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Wayland platform, which Qt picks on a Wayland desktop when it is
# there; without it the program runs through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
