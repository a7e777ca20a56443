# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts under the prefix, by the GNU and freedesktop
# conventions: the two programs, the help file in share/peruka (where an
# installed peruka looks for it, ../share/peruka from its bin folder), the
# icon theme's icons, the menu entry, the AppStream file, the manual pages in
# English and Japanese, the bash completion of peruka-conv, and the
# copyright and changelog files.
include(GNUInstallDirs)

set(PERUKA_APPSTREAM_ID "org.peruka.Peruka" CACHE STRING "AppStream component id of the program")
# The project's address, for the AppStream file and the copyright file; the
# screenshot is looked for below it. The default is a placeholder on a
# reserved domain until the project has a public address.
set(PERUKA_HOMEPAGE "https://peruka.example.org/" CACHE STRING "The project's web address, ending in /")
# The date of this version in the manual pages and the AppStream release, and
# the changelog's time. SOURCE_DATE_EPOCH, when set, fixes both (so that the
# package script's builds are reproducible).
string(TIMESTAMP PERUKA_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP PERUKA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(peruka_data ${CMAKE_INSTALL_DATADIR}/peruka)
set(peruka_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/peruka)
set(peruka_out ${PROJECT_BINARY_DIR}/packaging)
set(peruka_in ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS peruka-conv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(peruka_pages peruka-conv.1 ja/peruka-conv.1)

# The editor and what the desktop knows it by (only with the Qt layers).
if(TARGET peruka)
  install(TARGETS peruka RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The help, also as a page whose encoding is declared (what F1 opens),
  # made beside the built executable so that a build tree has it too.
  set(help_page ${PROJECT_BINARY_DIR}/ReadmeP.html)
  add_custom_command(OUTPUT ${help_page}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/resources/ReadmeP.txt -DOUT=${help_page}
            -P ${PROJECT_SOURCE_DIR}/cmake/PerukaHelpPage.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/ReadmeP.txt ${PROJECT_SOURCE_DIR}/cmake/PerukaHelpPage.cmake
    COMMENT "Making the help page"
    VERBATIM)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/ReadmeP.txt ${help_page} DESTINATION ${peruka_data})
  list(APPEND peruka_pages peruka.1 ja/peruka.1)

  # Icons: the SVG as it is, the PNGs as src/tools renders them.
  install(FILES ${PROJECT_SOURCE_DIR}/resources/peruka.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size ${PERUKA_ICON_SIZES})
    install(FILES ${PROJECT_BINARY_DIR}/icons/${size}x${size}/apps/peruka.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()

  # The menu entry is named by the AppStream id, as software centres match
  # the two by it.
  install(FILES ${peruka_in}/org.peruka.Peruka.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          RENAME ${PERUKA_APPSTREAM_ID}.desktop)
  # The screenshot (scripts/screenshot.sh makes it from a real window) is
  # published at the project's address; the file gives its size.
  set(PERUKA_APPSTREAM_SCREENSHOTS "")
  set(shot ${peruka_in}/screenshots/peruka.png)
  if(EXISTS ${shot})
    file(READ ${shot} header OFFSET 16 LIMIT 8 HEX)
    string(SUBSTRING "${header}" 0 8 w)
    string(SUBSTRING "${header}" 8 8 h)
    math(EXPR PERUKA_SCREENSHOT_WIDTH "0x${w}")
    math(EXPR PERUKA_SCREENSHOT_HEIGHT "0x${h}")
    file(READ ${peruka_in}/screenshots/metainfo.xml.in shots)
    string(CONFIGURE "${shots}" PERUKA_APPSTREAM_SCREENSHOTS @ONLY)
    string(STRIP "${PERUKA_APPSTREAM_SCREENSHOTS}" PERUKA_APPSTREAM_SCREENSHOTS)
    set(PERUKA_APPSTREAM_SCREENSHOTS "  ${PERUKA_APPSTREAM_SCREENSHOTS}")
  endif()
  configure_file(${peruka_in}/peruka.metainfo.xml.in
                 ${peruka_out}/${PERUKA_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${peruka_out}/${PERUKA_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

install(FILES ${peruka_in}/completion/peruka-conv
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Manual pages, gzipped without a name or time stamp (gzip -n) as Debian
# wants them; man reads them either way.
find_program(PERUKA_GZIP gzip REQUIRED)
set(man_outputs)
foreach(page ${peruka_pages})
  configure_file(${peruka_in}/man/${page} ${peruka_out}/man/${page} @ONLY)
  set(gz ${peruka_out}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${PERUKA_GZIP} -9nfk ${peruka_out}/man/${page}
    DEPENDS ${peruka_out}/man/${page}
    COMMENT "Compressing the manual page ${page}"
    VERBATIM)
  list(APPEND man_outputs ${gz})
  if(page MATCHES "^ja/")
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1)
  else()
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

# The copyright file and the changelog (Debian's format, which the package
# needs and which reads well anywhere).
# The maintainer of the package (and of the changelog entry). The default is
# a placeholder on a reserved domain, as lintian refuses a host without a
# domain such as localhost; builders set their own.
set(PERUKA_MAINTAINER "Peruka developers <peruka@example.org>" CACHE STRING
    "Maintainer of the Debian package, \"Name <address>\"")
set(CPACK_DEBIAN_PACKAGE_VERSION ${PERUKA_VERSION_TEXT})
configure_file(${peruka_in}/debian/copyright.in ${peruka_out}/copyright @ONLY)
configure_file(${peruka_in}/debian/changelog.in ${peruka_out}/changelog @ONLY)
add_custom_command(OUTPUT ${peruka_out}/changelog.gz
  COMMAND ${PERUKA_GZIP} -9nfk ${peruka_out}/changelog
  DEPENDS ${peruka_out}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
install(FILES ${peruka_out}/copyright ${peruka_out}/changelog.gz DESTINATION ${peruka_doc})

add_custom_target(peruka_install_files ALL DEPENDS ${man_outputs} ${peruka_out}/changelog.gz ${help_page})
