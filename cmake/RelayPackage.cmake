# SPDX-License-Identifier: MIT
# The Debian package: cpack -G DEB in the build folder writes relay-panel_<version>_<arch>.deb
# holding whatever the install rules install.

set(CPACK_PACKAGE_NAME relay-panel)
set(CPACK_PACKAGE_VENDOR "Relay Panel")
set(CPACK_PACKAGE_CONTACT "Relay Panel developers <relay-panel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "switch the relays of a 16-channel serial relay board")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop panel for the cheap 16-channel relay boards that hang off a\n"
    "USB-serial adapter: sixteen check boxes switch the relays, the five-byte\n"
    "frame stays visible in hexadecimal fields, and an online detection shows\n"
    "which channels answer. relayctl does the same from scripts, and\n"
    "relay-board-sim is a simulated board for trying either without hardware.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${RELAY_PROJECT_URL})
# The libraries the programs link come from dpkg-shlibdeps; the toolkit's
# display plugins are loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The window's captions are Chinese; Qt's translations name its menus and
# buttons in the user's language; bash loads the completions through bash-completion.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n, bash-completion")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/dist/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
