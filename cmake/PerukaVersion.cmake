# SPDX-License-Identifier: GPL-3.0-or-later
# The one version text of the programs, the About box and the package,
# worked out at configure time:
#   4.5                              a commit tagged v4.5 (or 4.5): a release
#   4.5+git20260412.153012.1a2b3c4   any other commit: the commit's time (UTC)
#                                    and its abbreviated hash
# so that a package built from a later commit has a higher version and
# upgrades the one installed. A tree without git (an unpacked tarball made by
# `git archive`) takes the commit from cmake/archive-version.txt, which
# git archive fills in (export-subst in .gitattributes); with neither the
# version is the project's own.
#
# Sets PERUKA_VERSION_TEXT. -DPERUKA_VERSION_OVERRIDE=... sets it outright
# (for a packager who keeps versions of their own).
set(PERUKA_VERSION_OVERRIDE "" CACHE STRING "Version text to use instead of the one worked out from git")

function(peruka_version_from_stamp stamp hash out)
  # The commit time as the version's date, always UTC so that every builder
  # of one commit gets the same version.
  if(NOT stamp MATCHES "^[0-9]+$")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  # string(TIMESTAMP) formats the current time only; SOURCE_DATE_EPOCH makes
  # it format the commit's.
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} "${stamp}")
  string(TIMESTAMP date "%Y%m%d.%H%M%S" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  set(${out} "${PROJECT_VERSION}+git${date}.${hash}" PARENT_SCOPE)
endfunction()

set(PERUKA_VERSION_TEXT "")
if(PERUKA_VERSION_OVERRIDE)
  set(PERUKA_VERSION_TEXT "${PERUKA_VERSION_OVERRIDE}")
else()
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" log -1 --format=%ct%n%h
                    OUTPUT_VARIABLE head RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" tag --points-at HEAD
                    OUTPUT_VARIABLE tags ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" tags "${tags}")
    if(NOT failed AND head MATCHES "^([0-9]+)\n([0-9a-f]+)$")
      set(stamp "${CMAKE_MATCH_1}")
      set(hash "${CMAKE_MATCH_2}")
      if("v${PROJECT_VERSION}" IN_LIST tags OR "${PROJECT_VERSION}" IN_LIST tags)
        set(PERUKA_VERSION_TEXT "${PROJECT_VERSION}")
      else()
        peruka_version_from_stamp("${stamp}" "${hash}" PERUKA_VERSION_TEXT)
      endif()
    endif()
  endif()
  if(NOT PERUKA_VERSION_TEXT AND EXISTS "${PROJECT_SOURCE_DIR}/cmake/archive-version.txt")
    file(STRINGS "${PROJECT_SOURCE_DIR}/cmake/archive-version.txt" archive LIMIT_COUNT 1)
    # "<time> <hash> <refs>" once git archive has filled it in; the
    # placeholder itself otherwise.
    if(archive MATCHES "^([0-9]+) ([0-9a-f]+) ?(.*)$")
      set(stamp "${CMAKE_MATCH_1}")
      set(hash "${CMAKE_MATCH_2}")
      if(CMAKE_MATCH_3 MATCHES "tag: v?${PROJECT_VERSION}(,|$)")
        set(PERUKA_VERSION_TEXT "${PROJECT_VERSION}")
      else()
        peruka_version_from_stamp("${stamp}" "${hash}" PERUKA_VERSION_TEXT)
      endif()
    endif()
  endif()
  if(NOT PERUKA_VERSION_TEXT)
    set(PERUKA_VERSION_TEXT "${PROJECT_VERSION}")
  endif()
endif()
message(STATUS "Peruka version ${PERUKA_VERSION_TEXT}")
