# Where everything goes on `cmake --install` (GNUInstallDirs, so --prefix /usr or /usr/local and
# DESTDIR work as usual): the two programs, the desktop entry, the icons, the MIME types, the
# AppStream metadata and the man pages.

include(GNUInstallDirs)

# Through sudo, the install would leave the build folder's install manifest to root, and cpack and
# the install checks, run afterwards by the user who built, rewrite it: the file is made first as
# that user's, so the install only fills it.
install(CODE "set(texora_build_dir [[${CMAKE_BINARY_DIR}]])")
install(CODE [[
  if(DEFINED ENV{SUDO_UID} AND DEFINED ENV{SUDO_GID})
    if(CMAKE_INSTALL_COMPONENT)
      set(manifest "${texora_build_dir}/install_manifest_${CMAKE_INSTALL_COMPONENT}.txt")
    else()
      set(manifest "${texora_build_dir}/install_manifest.txt")
    endif()
    file(TOUCH "${manifest}")
    execute_process(COMMAND chown "$ENV{SUDO_UID}:$ENV{SUDO_GID}" "${manifest}")
  endif()
]])

# Man pages are installed compressed, as Debian's are; gzip -n keeps the bytes free of the time.
set(TEXORA_MAN_PAGES texora-cli.1)
if(TARGET texora)
  list(APPEND TEXORA_MAN_PAGES texora.1)
endif()
set(man_gz)
foreach(page ${TEXORA_MAN_PAGES})
  set(gz ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${CMAKE_CURRENT_SOURCE_DIR}/data/${page} ${gz}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/data/${page}
    VERBATIM)
  list(APPEND man_gz ${gz})
endforeach()
add_custom_target(texora_man_pages ALL DEPENDS ${man_gz})
install(FILES ${man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(TARGETS texora-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Started by both programs for the formats read through assimp; not a command of its own.
install(TARGETS texora-mesh-reader RUNTIME DESTINATION ${TEXORA_MESH_READER_INSTALL_DIR})

# The maintainer the package and its changelog name.
set(CPACK_PACKAGE_CONTACT "TEXORA developers <texora@example.org>" CACHE STRING "The package's maintainer")

# The licences (Debian's machine-readable copyright file) and the changelog, made from
# CHANGELOG.md at build time in Debian's syntax and compressed as dpkg expects.
find_program(TEXORA_AWK NAMES awk mawk gawk REQUIRED)
set(changelog_md ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md)
set(changelog_awk ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian_changelog.awk)
# The package's version is the changelog's newest, so configuring again when it changes keeps
# the two the same.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog_md} ${changelog_awk})
execute_process(
  COMMAND ${TEXORA_AWK} -v mode=version -v version=${PROJECT_VERSION} -f ${changelog_awk} ${changelog_md}
  OUTPUT_VARIABLE TEXORA_PACKAGE_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE changelog_result)
if(NOT changelog_result EQUAL 0)
  message(FATAL_ERROR "CHANGELOG.md cannot be read as a changelog (see above)")
endif()
# The unreleased changes are dated when configured, or at SOURCE_DATE_EPOCH for a reproducible
# package.
string(TIMESTAMP changelog_now "%Y-%m-%d %H:%M:%S" UTC)
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/doc/changelog)
add_custom_command(
  OUTPUT ${changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/doc
  COMMAND sh -c "\"$1\" -v package=\"$2\" -v version=\"$3\" -v maintainer=\"$4\" -v now=\"$5\" -f \"$6\" \"$7\" > \"$8\" && gzip -9nc \"$8\" > \"$8.gz\""
    sh ${TEXORA_AWK} ${PROJECT_NAME} ${PROJECT_VERSION} ${CPACK_PACKAGE_CONTACT} ${changelog_now} ${changelog_awk}
    ${changelog_md} ${changelog}
  DEPENDS ${changelog_md} ${changelog_awk}
  VERBATIM)
add_custom_target(texora_changelog ALL DEPENDS ${changelog}.gz)
install(FILES data/copyright ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES data/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${PROJECT_NAME})

if(TARGET texora)
  target_compile_definitions(texora PRIVATE TEXORA_APP_ID="${TEXORA_APP_ID}")
  install(TARGETS texora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES data/${TEXORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/${TEXORA_APP_ID}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

  # The release line takes the project's version; the date is that release's.
  set(TEXORA_RELEASE_DATE "2026-12-21")
  configure_file(data/${TEXORA_APP_ID}.metainfo.xml.in ${CMAKE_CURRENT_BINARY_DIR}/${TEXORA_APP_ID}.metainfo.xml
    @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${TEXORA_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  install(FILES ${TEXORA_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size ${TEXORA_ICON_SIZES})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/icons/texora-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME ${TEXORA_APP_ID}.png)
  endforeach()

  # Installed straight into a prefix (not into a DESTDIR staging tree, which a package's own
  # triggers handle), the caches that menus, file managers and icon themes read are refreshed.
  install(CODE [[
    if("$ENV{DESTDIR}" STREQUAL "")
      set(share "${CMAKE_INSTALL_PREFIX}/share")
      find_program(update_mime update-mime-database)
      find_program(update_desktop update-desktop-database)
      find_program(update_icons gtk-update-icon-cache)
      if(update_mime)
        execute_process(COMMAND ${update_mime} "${share}/mime")
      endif()
      if(update_desktop)
        execute_process(COMMAND ${update_desktop} -q "${share}/applications")
      endif()
      if(update_icons AND EXISTS "${share}/icons/hicolor/index.theme")
        execute_process(COMMAND ${update_icons} -q -t "${share}/icons/hicolor")
      endif()
    endif()
  ]])
endif()

# A stripped install (the package's) also drops the compilers' .comment and .note sections, as
# Debian's own packages do; `strip` alone keeps them.
set(TEXORA_PROGRAMS ${CMAKE_INSTALL_BINDIR}/texora-cli ${TEXORA_MESH_READER_INSTALL_DIR}/texora-mesh-reader)
if(TARGET texora)
  list(APPEND TEXORA_PROGRAMS ${CMAKE_INSTALL_BINDIR}/texora)
endif()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${TEXORA_PROGRAMS})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
")
