# The accessibility module's libraries (ATK, its AT-SPI bridge, libdbus, GLib), as the imported
# target PkgConfig::TVX_ATK. On Linux the module and its tests are part of the program: a
# configure that cannot find them stops here and says what to install, rather than building a
# program that no screen reader can read and dropping the tests that would have noticed.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TVX_ATK IMPORTED_TARGET atk atk-bridge-2.0 atspi-2 dbus-1 glib-2.0 gobject-2.0)
if(NOT TVX_ATK_FOUND)
  message(FATAL_ERROR
    "The accessibility module needs the development files of ATK, its AT-SPI bridge, libdbus "
    "and GLib (pkg-config modules atk, atk-bridge-2.0, atspi-2, dbus-1, glib-2.0, "
    "gobject-2.0), and they were not found. On Debian run scripts/install-deps (it installs "
    "libatk1.0-dev and libatk-bridge2.0-dev, which bring the rest).")
endif()
