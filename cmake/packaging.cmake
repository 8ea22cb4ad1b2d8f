# The Debian package: cmake --build --preset release --target package gives
# korvelin_<version>_<arch>.deb in the build tree. Everything the package holds
# besides the program is installed here; the program installs itself (src/).

set(KORVELIN_PACKAGE_MAINTAINER "Korvelin developers <korvelin@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(KORVELIN_DOC_DIR share/doc/korvelin)

# Debian wants the manual page and the changelog compressed, without a time
# stamp in the gzip header (-n), so that two builds give the same bytes.
find_program(KORVELIN_GZIP gzip REQUIRED)
set(KORVELIN_PACKAGE_STAGE ${CMAKE_CURRENT_BINARY_DIR}/packaging)
set(KORVELIN_COMPRESSED)
foreach(source man/korvelin.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${KORVELIN_PACKAGE_STAGE}/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KORVELIN_PACKAGE_STAGE}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${KORVELIN_PACKAGE_STAGE}/${name}
    COMMAND ${KORVELIN_GZIP} -9nf ${KORVELIN_PACKAGE_STAGE}/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
  list(APPEND KORVELIN_COMPRESSED ${output})
endforeach()
add_custom_target(korvelin_docs ALL DEPENDS ${KORVELIN_COMPRESSED})

# Stripped as dh_strip does it: without the compilers' .comment and .note
# sections, which only say who built it. Runs after the program's own rule.
if(CMAKE_STRIP)
  foreach(program bin/korvelin lib/korvelin/pam-session)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                    --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${program}\"
                    COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
endif()

install(FILES ${KORVELIN_PACKAGE_STAGE}/korvelin.1.gz DESTINATION share/man/man1)
install(FILES ${KORVELIN_PACKAGE_STAGE}/changelog.gz packaging/copyright README.md
        DESTINATION ${KORVELIN_DOC_DIR})
# The administrator's documents, in docs/ as in the source, so that the
# README's links to them hold where it is installed too.
install(FILES docs/locking.md docs/windows.md DESTINATION ${KORVELIN_DOC_DIR}/docs)
install(FILES packaging/lintian-overrides DESTINATION share/lintian/overrides RENAME korvelin)
install(FILES examples/logon.cmd examples/logon-window.js DESTINATION ${KORVELIN_DOC_DIR}/examples)
# The login front ends, the PAM hook (login/) among them. Installing them
# enables nothing: one command, link or copy does (the README's table).
install(PROGRAMS login/news login/desktop-session login/protect DESTINATION lib/korvelin)
install(FILES examples/profile.sh examples/korvelin-news.desktop DESTINATION share/korvelin)
install(FILES packaging/pam-config DESTINATION share/pam-configs RENAME korvelin)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KORVELIN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "decide at login whether to show a user the news")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A login script runs korvelin with the name of the user who logs in; the exit
status answers whether this user should be shown the current news message now
(1) or not (0). Each user is shown the news a limited number of times, counted
in one shared file of fixed-size records on a directory that every login can
write, under a byte-range lock that NFS and SMB carry to the server. A
configuration file sets the limit, a window of dates and an automatic reset
when the news file changes.

The package holds one statically linked program, its manual page, a hook
for pam_exec that shows the news at every text login whatever the shell
(with a pam-auth-update profile, off until enabled), and ready login
front ends for /etc/profile.d, graphical desktops and Windows logon
scripts. Installing it changes no login until the administrator enables
one of them.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The program is static; the PAM hook needs the C library (for NSS), which
# dpkg-shlibdeps names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Removing the package takes its PAM line out first (pam-auth-update).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The staging tree follows the umask; Debian wants 755 directories whatever it is.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
