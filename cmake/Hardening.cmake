# Build hardening of every binary the project builds (the shipped programs, the accessibility
# module, the tools and the tests alike, so a test runs what ships).
#
# Linux: the flags of Debian's `dpkg-buildflags` with hardening=+all (stack protector "strong",
# _FORTIFY_SOURCE=2, format warnings with format-security an error, full RELRO with BIND_NOW,
# position-independent executables), plus stack-clash protection and control-flow protection
# (-fcf-protection: IBT landing pads and shadow-stack compatibility on x86-64).
#
# Windows (mingw-w64): the stack protector "strong" (libssp, linked statically with the rest)
# and _FORTIFY_SOURCE=2 (mingw-w64's checked string and stdio functions, also in libssp). What
# else the PE could carry is out of this toolchain's reach; docs/windows-dll-loading.md says
# why.
#
# The sanitizer builds take none of it: ASan's own checks stand in for the fortified calls,
# and the two disagree over some of them.
include_guard(GLOBAL)

if(MSVC OR TVX_SANITIZE)
  return()
endif()

# _FORTIFY_SOURCE needs optimisation (glibc warns at -O0, which the warning gate would fail).
set(tvx_fortify $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)

if(WIN32)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  add_compile_definitions(${tvx_fortify})
  # The driver then links libssp (statically, as the executables take everything statically).
  add_link_options(-fstack-protector-strong)
  return()
endif()

add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection -Wformat
                    -Werror=format-security)
add_compile_definitions(${tvx_fortify})
add_link_options(LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
