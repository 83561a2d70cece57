# SPDX-License-Identifier: MIT
# Installing the programs: the one place where a program is declared installable.
#
#   relay_install_program(<target> SUMMARY <one line for the manual page's NAME>
#                         [MAN_EXTRA <file.h2m>] [BASH_COMPLETION <file>] [ZSH_COMPLETION <file>]
#                         [SYSTEMD_UNITS <unit files>...])
#
# installs the program to bin, its manual page (written at build time by help2man from the
# program's own --help and --version, plus the sections in MAN_EXTRA) to man1, its shell
# completions and its systemd units. The install and package tests check every program
# declared here, so a new program joins them by being declared.

include(GNUInstallDirs)

find_program(RELAY_HELP2MAN help2man)
find_program(RELAY_GZIP gzip)
if(NOT RELAY_HELP2MAN OR NOT RELAY_GZIP)
    message(WARNING "help2man or gzip not found: manual pages are not built "
                    "(scripts/setup-debian.sh installs them)")
endif()

add_custom_target(relay_man_pages ALL)
set_property(GLOBAL PROPERTY RELAY_INSTALLED_PROGRAMS "")

function(relay_install_program target)
    cmake_parse_arguments(P "" "SUMMARY;MAN_EXTRA;BASH_COMPLETION;ZSH_COMPLETION"
                          "SYSTEMD_UNITS" ${ARGN})
    if(NOT P_SUMMARY)
        message(FATAL_ERROR "relay_install_program(${target}) needs a SUMMARY")
    endif()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set_property(GLOBAL APPEND PROPERTY RELAY_INSTALLED_PROGRAMS ${target})

    if(RELAY_HELP2MAN AND RELAY_GZIP)
        set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
        set(include_args "")
        set(extra "")
        if(P_MAN_EXTRA)
            get_filename_component(extra ${P_MAN_EXTRA} ABSOLUTE)
            set(include_args --include=${extra})
        endif()
        # The programs print their help without a display; a sanitizer build
        # must not fail the page over a toolkit leak at exit.
        add_custom_command(
            OUTPUT ${page} ${page}.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
            COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
                    ${RELAY_HELP2MAN} --no-info --section=1 --name=${P_SUMMARY} ${include_args}
                    --output=${page} $<TARGET_FILE:${target}>
            COMMAND ${RELAY_GZIP} -9nkf ${page}
            DEPENDS ${target} ${extra}
            COMMENT "Writing the manual page of ${target}"
            VERBATIM)
        add_custom_target(${target}_man_page DEPENDS ${page}.gz)
        add_dependencies(relay_man_pages ${target}_man_page)
        install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()

    if(P_BASH_COMPLETION)
        install(FILES ${P_BASH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
                RENAME ${target})
    endif()
    if(P_ZSH_COMPLETION)
        install(FILES ${P_ZSH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
                RENAME _${target})
    endif()
    if(P_SYSTEMD_UNITS)
        # Where Debian's packages keep their units; /usr/lib/systemd/system on merged-/usr systems too.
        install(FILES ${P_SYSTEMD_UNITS} DESTINATION lib/systemd/system)
    endif()
endfunction()
