# The Debian package, built by CPack's DEB generator from the Linux build:
#
#   make package          (or: cmake --build --preset linux --target package)
#
# gives build/linux/tolvanex_<version>-<revision>_amd64.deb with everything the install rules
# put in place under /usr, plus share/doc/tolvanex/changelog.Debian.gz. Its run-time
# dependencies are computed by dpkg-shlibdeps from the binaries; none is listed here.
if(WIN32 OR CMAKE_CROSSCOMPILING)
  return()
endif()
include(GNUInstallDirs)

set(debian_dir ${CMAKE_SOURCE_DIR}/resources/linux/debian)
# The package revision: raised when the package changes without a new program version.
set(TVX_DEB_REVISION 1)
set(deb_version ${PROJECT_VERSION}-${TVX_DEB_REVISION})

# The changelog's newest entry must describe the version being packaged.
file(STRINGS ${debian_dir}/changelog changelog_head LIMIT_COUNT 1)
string(REPLACE "." "\\." deb_version_re "${deb_version}")
if(NOT changelog_head MATCHES "^tolvanex \\(${deb_version_re}\\) ")
  message(FATAL_ERROR "${debian_dir}/changelog: the newest entry is '${changelog_head}'; "
                      "add an entry for tolvanex (${deb_version}) at the top")
endif()

find_program(TVX_GZIP gzip REQUIRED)
set(changelog_gz ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E copy ${debian_dir}/changelog ${CMAKE_BINARY_DIR}/debian/changelog.Debian
  COMMAND ${TVX_GZIP} -9nf ${CMAKE_BINARY_DIR}/debian/changelog.Debian
  DEPENDS ${debian_dir}/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(tvx_debian_changelog ALL DEPENDS ${changelog_gz})
# Only the package carries the Debian changelog: a plain `cmake --install` leaves it out.
install(FILES ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvanex
        COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvanex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tolvanex developers")
set(CPACK_PACKAGE_CONTACT "Tolvanex developers <developers@tolvanex.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Every component of the default install, then the package's own files.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};Tolvanex;ALL;/"
    "${CMAKE_BINARY_DIR};Tolvanex;debian;/")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TVX_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "window with a single-line text field
Tolvanex opens one window, Form1, holding a single-line text field: the
field takes the focus by Tab or a click on its rim, and text can be typed,
selected, copied, cut and pasted through the clipboard. The window, the field
and the field's own style are read at start-up from a form definition stored
in the program.
.
The package also holds tolvanex-res, which compiles, shows and checks the
program's form and style data.")

include(CPack)
