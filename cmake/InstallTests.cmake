# Checks of what `cmake --install` and `cpack -G DEB` make, run by ctest with the label "install"
# (ctest -L install runs them alone). They need desktop-file-utils, appstream, libxml2-utils,
# man-db and dpkg-dev; the package's check by lintian is skipped without lintian.

set(TEXORA_STAGE ${CMAKE_CURRENT_BINARY_DIR}/install-check)
set(TEXORA_STAGE_PREFIX /usr)
set(root ${TEXORA_STAGE}${TEXORA_STAGE_PREFIX})
set(checks ${CMAKE_CURRENT_SOURCE_DIR}/tests/install)

# Every file the install puts down, relative to the prefix.
set(TEXORA_INSTALLED_FILES bin/texora-cli ${TEXORA_MESH_READER_INSTALL_DIR}/texora-mesh-reader
  share/man/man1/texora-cli.1.gz share/doc/texora/copyright share/doc/texora/changelog.gz
  share/lintian/overrides/texora)
if(TARGET texora)
  list(APPEND TEXORA_INSTALLED_FILES
    bin/texora
    share/man/man1/texora.1.gz
    share/applications/${TEXORA_APP_ID}.desktop
    share/mime/packages/${TEXORA_APP_ID}.xml
    share/metainfo/${TEXORA_APP_ID}.metainfo.xml
    share/icons/hicolor/scalable/apps/${TEXORA_APP_ID}.svg)
  foreach(size ${TEXORA_ICON_SIZES})
    list(APPEND TEXORA_INSTALLED_FILES share/icons/hicolor/${size}x${size}/apps/${TEXORA_APP_ID}.png)
  endforeach()
endif()

add_test(NAME install.tree COMMAND ${checks}/install_tree.sh ${CMAKE_CURRENT_BINARY_DIR} ${TEXORA_STAGE}
  ${TEXORA_STAGE_PREFIX})
set_tests_properties(install.tree PROPERTIES FIXTURES_SETUP texora_install_tree)

list(TRANSFORM TEXORA_INSTALLED_FILES PREPEND ${TEXORA_STAGE_PREFIX}/ OUTPUT_VARIABLE staged)
list(TRANSFORM staged REPLACE "^/" "")
add_test(NAME install.files COMMAND ${checks}/check_files.sh ${TEXORA_STAGE} ${PROJECT_VERSION} ${TEXORA_APP_ID}
  ${staged})
add_test(NAME install.mesh_reader COMMAND ${checks}/check_mesh_reader.sh ${root}/bin/texora-cli
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/mesh/prism.glb)
list(TRANSFORM TEXORA_MAN_PAGES REPLACE "^(.+)$" "${root}/share/man/man1/\\1.gz" OUTPUT_VARIABLE man_pages)
add_test(NAME install.man_pages COMMAND ${checks}/check_man.sh ${man_pages})
add_test(NAME install.man_options.texora-cli COMMAND ${checks}/check_man_options.sh $<TARGET_FILE:texora-cli>
  ${CMAKE_CURRENT_SOURCE_DIR}/data/texora-cli.1)
add_test(NAME install.changelog COMMAND ${checks}/check_changelog.sh ${TEXORA_AWK}
  ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian_changelog.awk ${checks}/changelog ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md)
set(staged_tests install.files install.man_pages install.mesh_reader)
set(install_tests install.tree install.files install.man_pages install.mesh_reader install.man_options.texora-cli
  install.changelog)

if(TARGET texora)
  add_test(NAME install.man_options.texora COMMAND ${checks}/check_man_options.sh $<TARGET_FILE:texora>
    ${CMAKE_CURRENT_SOURCE_DIR}/data/texora.1)
  add_test(NAME install.program_start COMMAND ${checks}/check_start.sh $<TARGET_FILE:texora> ${PROJECT_VERSION})
  add_test(NAME install.desktop_entry COMMAND desktop-file-validate
    ${root}/share/applications/${TEXORA_APP_ID}.desktop)
  add_test(NAME install.metainfo COMMAND ${checks}/check_metainfo.sh
    ${root}/share/metainfo/${TEXORA_APP_ID}.metainfo.xml ${PROJECT_VERSION} ${TEXORA_LICENSE})
  add_test(NAME install.mime COMMAND ${checks}/check_mime.sh ${root}/share/mime/packages/${TEXORA_APP_ID}.xml)
  add_test(NAME install.deb COMMAND ${checks}/check_deb.sh ${CMAKE_CURRENT_BINARY_DIR}
    ${CMAKE_CURRENT_BINARY_DIR}/deb-check)
  set_tests_properties(install.deb PROPERTIES FIXTURES_SETUP texora_deb)
  add_test(NAME install.lintian COMMAND ${checks}/check_lintian.sh ${CMAKE_CURRENT_BINARY_DIR}/deb-check)
  set_tests_properties(install.lintian PROPERTIES FIXTURES_REQUIRED texora_deb SKIP_RETURN_CODE 77)
  list(APPEND staged_tests install.desktop_entry install.metainfo install.mime)
  list(APPEND install_tests install.man_options.texora install.program_start install.desktop_entry install.metainfo install.mime
    install.deb install.lintian)
endif()

set_tests_properties(${staged_tests} PROPERTIES FIXTURES_REQUIRED texora_install_tree)
# Both rewrite the build's install_manifest.txt and put it back, so they take turns.
set_tests_properties(install.tree PROPERTIES RESOURCE_LOCK texora_install_manifest)
if(TEST install.deb)
  # cpack builds its install step's dependencies first; alone, it cannot relink a program that
  # another test is starting.
  set_tests_properties(install.deb PROPERTIES RESOURCE_LOCK texora_install_manifest RUN_SERIAL TRUE)
endif()
set_tests_properties(${install_tests} PROPERTIES LABELS install)
