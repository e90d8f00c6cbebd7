# The Debian package: `cpack -G DEB` in the build folder writes texora_VERSION_ARCH.deb, whose
# dependencies dpkg-shlibdeps computes from the two programs.

set(CPACK_PACKAGE_NAME texora)
set(CPACK_PACKAGE_VENDOR "TEXORA developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "texture maker for 3D objects and sculpted prims")
# Wrapped for dpkg, which shows the lines as they are.
set(CPACK_PACKAGE_DESCRIPTION [[
TEXORA bakes textures for 3D objects from six pictures of the object, one
from each axis direction. It opens sculpt maps (images whose pixels are the
surface's coordinates), Wavefront OBJ meshes and COLLADA documents, lines each
picture up over the object's silhouette and paints every texel a picture sees;
a shading layer adds light and self shadow. Textures are saved as PNG, TGA or
layered PSD.

The package holds the window, texora, and the command-line tool, texora-cli.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The newest version in the changelog (cmake/Install.cmake): the project's, or after a release
# of the same number, VERSION+unreleased.
set(CPACK_DEBIAN_PACKAGE_VERSION ${TEXORA_PACKAGE_VERSION})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs Qt's X11 and Wayland plugins, which no program links (Qt only recommends them).
if(TARGET texora)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
endif()

include(CPack)
