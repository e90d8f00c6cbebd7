# Where everything goes on `cmake --install` (GNUInstallDirs, so --prefix /usr or /usr/local and
# DESTDIR work as usual): the two programs, the desktop entry, the icons, the MIME types, the
# AppStream metadata and the man pages.

include(GNUInstallDirs)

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

if(TARGET texora)
  target_compile_definitions(texora PRIVATE TEXORA_APP_ID="${TEXORA_APP_ID}")
  install(TARGETS texora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES data/${TEXORA_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/${TEXORA_APP_ID}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

  # The release line takes the project's version; the date is that release's.
  set(TEXORA_RELEASE_DATE "2026-12-20")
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
set(TEXORA_PROGRAMS texora-cli)
if(TARGET texora)
  list(APPEND TEXORA_PROGRAMS texora)
endif()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${TEXORA_PROGRAMS})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
")
