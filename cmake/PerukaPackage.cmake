# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: `cpack -G DEB` in the build folder (scripts/package.sh
# builds one from scratch). It holds what cmake/PerukaInstall.cmake installs,
# under /usr.
set(CPACK_PACKAGE_NAME peruka)
set(CPACK_PACKAGE_VENDOR "Peruka developers")
set(CPACK_PACKAGE_VERSION ${PERUKA_VERSION_TEXT})
set(CPACK_PACKAGE_CONTACT "${PERUKA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "byte-exact Shift-JIS editor for text and binary files")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PERUKA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps (libqt6gui6 brings the X11
# platform plugin). Beyond them the program needs a Japanese Gothic face to
# show its text: IPA Gothic, or any other the font substitutions take
# (fonts-japanese-gothic is what every such font package provides).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic | fonts-japanese-gothic")
# What it does without, in a lesser way: Qt's dialog buttons in Japanese
# (English without), the control pictures of the dump and binary views
# (drawn from the Japanese face without Noto), xdg-open for the help and the
# backup folder (a message says it cannot open them without).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-noto-core, xdg-utils")
# The Mincho face for printing in a serif face.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fonts-ipafont-mincho | fonts-japanese-mincho")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PERUKA_HOMEPAGE}")
# The extended description; CPack puts the summary above it and indents it
# (an empty line becomes the paragraph mark " .").
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Peruka edits any file, text or binary, byte for byte, in Shift-JIS. A file
opened and saved without an edit is the same file, and an edit changes
exactly the bytes that were changed.

A large file is divided into blocks, each edited in one of four views:
text (binary bytes written as hexadecimal between tildes), crystal (the
readable parts only), dump (an editable hexadecimal dump) and binary.
Saves are atomic, and the previous contents of saved files are kept as
backups in the user's configuration folder.

The command-line tool peruka-conv gives the editor's notations, division
and search to scripts.")

# What only the package has, added to the installed tree before it is
# packed: the lintian overrides (each with its reason) and programs without
# the compilers' .comment notes.
find_program(PERUKA_OBJCOPY NAMES objcopy)
set(PERUKA_PACKAGE_OVERRIDES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides)
configure_file(${PROJECT_SOURCE_DIR}/cmake/PerukaPackageFinish.cmake.in
               ${PROJECT_BINARY_DIR}/PerukaPackageFinish.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/PerukaPackageFinish.cmake)

include(CPack)
