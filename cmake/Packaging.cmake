# Installation into the prefix (programs, desktop entries, icons, metadata, manual pages) and the
# Debian package built from it with CPack.
include(GNUInstallDirs)

foreach(program Lumarix Bootfeed lumarixctl lumarixd switcher-sim slgtool)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES packaging/org.lumarix.Lumarix.desktop packaging/org.lumarix.Bootfeed.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/org.lumarix.Lumarix.metainfo.xml packaging/org.lumarix.Bootfeed.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES packaging/lumarixctl.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME lumarixctl)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/assets/icons/hicolor)
  install(DIRECTORY assets/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()
# The pages' headers carry the project's version.
file(GLOB _manpages CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/*.1)
foreach(page ${_manpages})
  get_filename_component(_name ${page} NAME)
  set(_page ${CMAKE_CURRENT_BINARY_DIR}/man/${_name})
  configure_file(${page} ${_page} @ONLY)
  set(_gz ${_page}.gz)
  add_custom_command(OUTPUT ${_gz}
    COMMAND gzip -9 -n -c ${_page} > ${_gz}
    DEPENDS ${_page} VERBATIM)
  list(APPEND _manpages_gz ${_gz})
endforeach()
if(_manpages_gz)
  add_custom_target(manpages ALL DEPENDS ${_manpages_gz})
  install(FILES ${_manpages_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# lumarixd as a system service: the unit, its unprivileged user (in dialout, made by the
# package's postinst), the commented example configuration and the browser panel's files.
if(TARGET lumarixd)
  install(FILES packaging/lumarixd.service DESTINATION lib/systemd/system)
  install(FILES packaging/lumarixd.sysusers DESTINATION lib/sysusers.d RENAME lumarixd.conf)
  install(FILES packaging/lumarixd.conf DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumarix/examples)
  # The browser panel, which lumarixd prefers to its built-in copy.
  install(DIRECTORY daemon/web/panel/ DESTINATION ${CMAKE_INSTALL_DATADIR}/lumarix/web)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/postinst)
endif()

# Debian policy: copyright and changelog under /usr/share/doc/<package>.
set(_docdir ${CMAKE_INSTALL_DATADIR}/doc/lumarix)
configure_file(packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright COPYONLY)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog
    > ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
  DEPENDS packaging/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright
  ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${_docdir})

set(CPACK_PACKAGE_NAME lumarix)
set(CPACK_PACKAGE_VENDOR "The Lumarix developers")
set(CPACK_PACKAGE_CONTACT "The Lumarix developers <maintainers@lumarix.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "control program and firmware loader for an HDMI 2.0 8x8 matrix switcher")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Lumarix routes the inputs of an HDMI 2.0 matrix switcher with eight
inputs and eight outputs, sets the EDID of every input, its name and IP
configuration, over a serial port or UDP. Bootfeed updates the switcher's
firmware over its serial port. lumarixctl does both from the command line,
for scripts and terminals. switcher-sim plays the switcher for trying
both without hardware, and slgtool checks and converts firmware files.
lumarixd is the site's hub for any number of switchers: it keeps their
names, scenes, locks and history, and serves them over HTTP, to an MQTT
broker, with discovery messages for automation hubs, and to control panels
over the open router protocol.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries come from the programs' links; a desktop also needs a display plugin, lumarixd
# Qt SQL's SQLite driver (a plugin, which no link names), lumarixctl OpenSSL for --via https (it
# loads the library only then, so no link names it either), and the layout's CJK face falls back
# to this font.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins | qt6-wayland, libqt6sql6-sqlite, libssl3")
# The DNS-SD client library (libavahi-client3) comes from lumarixd's link; the announcement of its
# router ports needs the avahi daemon, without which the ports serve unannounced.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-zenhei, bash-completion, avahi-daemon")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
include(CPack)
