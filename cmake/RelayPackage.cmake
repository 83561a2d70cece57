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
    "which channels answer.\n"
    "\n"
    "The package holds five programs:\n"
    " * relay-panel: the window with the sixteen switches\n"
    " * relayctl: switches, scans and listens from scripts\n"
    " * relay-mqtt: bridges a board, or every board of a file, to an MQTT\n"
    "   broker, as a systemd service if wanted, with Home Assistant discovery\n"
    " * relay-web: shows the board's switches in a web browser\n"
    " * relay-board-sim: a simulated board, for trying them without hardware\n"
    "\n"
    "Each program comes with a manual page and bash and zsh completion.")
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

# The copyright file in Debian's machine-readable format, written from LICENSE
# so the licence text lives in one place.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*)$")
    message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the licence text")
endif()
set(RELAY_COPYRIGHT ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" license_text)
# Continuation lines start with a space; an empty line is a lone full stop.
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " RELAY_LICENSE_TEXT " ${license_text}")
set(RELAY_DEBIAN_DIR ${CMAKE_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/dist/debian/copyright.in ${RELAY_DEBIAN_DIR}/copyright @ONLY)

# The changelog names this version and the date of its release.
execute_process(COMMAND date --utc --rfc-email --date=${RELAY_RELEASE_DATE}
                OUTPUT_VARIABLE RELAY_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/dist/debian/changelog.in ${RELAY_DEBIAN_DIR}/changelog @ONLY)
add_custom_command(
    OUTPUT ${RELAY_DEBIAN_DIR}/changelog.gz
    COMMAND ${RELAY_GZIP} -9nkf ${RELAY_DEBIAN_DIR}/changelog
    DEPENDS ${RELAY_DEBIAN_DIR}/changelog
    VERBATIM)
add_custom_target(relay_debian_changelog ALL DEPENDS ${RELAY_DEBIAN_DIR}/changelog.gz)
add_dependencies(relay_install_files relay_debian_changelog)
install(FILES ${RELAY_DEBIAN_DIR}/copyright ${RELAY_DEBIAN_DIR}/changelog.gz
        DESTINATION ${RELAY_DOCDIR})

include(CPack)
