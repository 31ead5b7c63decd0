# The Debian package made by CPack: `cpack -G DEB` in the build directory.
# Its dependencies come from dpkg-shlibdeps over what it installs.
set(CPACK_PACKAGE_NAME dovrane)
set(CPACK_PACKAGE_VENDOR "ZOLTA")
set(CPACK_PACKAGE_CONTACT "ZOLTA <zolta@dovrane.github.io>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sign Baidu accounts in to every followed Tieba forum")
set(CPACK_PACKAGE_DESCRIPTION "Dovrane keeps your Baidu accounts and signs each of them in to every
Tieba forum it follows, in one click, when it starts, or from a daily
timer on the command line. Failures are retried, a do-not-sign list is
skipped, and every run is summed up and logged.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://dovrane.github.io/")
# The CJK font; Qt's own texts in Chinese; the native platform of a Wayland
# session (without it Qt aborts there unless XWayland is named).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-translations-l10n, qt6-wayland")
set(CPACK_STRIP_FILES ON)
# Only the program and what the desktop needs of it: no test or tool targets.
set(CPACK_COMPONENTS_ALL Unspecified)
include(CPack)
