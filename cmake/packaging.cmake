# The Debian package: cmake --build BUILD --target package, or scripts/package
# for the Release build that is shipped. tolmarin_<version>_<arch>.deb holds
# the installed tree under /usr, stripped, with its dependencies read from
# the shared libraries it links (dpkg-shlibdeps, from dpkg-dev).
include(GNUInstallDirs)

set(TOLMARIN_MAINTAINER "Tolmarin developers <tolmarin@example.org>")

# What Debian asks of every package beside the program: its copyright and,
# compressed, its changelog.
set(TOLMARIN_DOC_DIR share/doc/tolmarin)
string(TIMESTAMP TOLMARIN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changelog ${PROJECT_BINARY_DIR}/package/changelog)
configure_file(${PROJECT_SOURCE_DIR}/res/package/changelog.in ${changelog} @ONLY)
execute_process(COMMAND gzip -9nf ${changelog} COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${changelog}.gz ${PROJECT_SOURCE_DIR}/res/package/copyright DESTINATION ${TOLMARIN_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolmarin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TOLMARIN_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "save and restore the archive index of a recordings server")
set(CPACK_PACKAGE_DESCRIPTION "Tolmarin saves the archive-index tables of the local MariaDB or MySQL
database morkhal into one SQL script, morkhal_recs.sqb, and restores the
database from it: a window with three buttons, a command line for servers
without a display, and a nightly systemd user timer that keeps the last
seven scripts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's own texts in Russian, the local server, and the desktop's opener for
# the links out of the help page.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, mariadb-server | default-mysql-server, xdg-utils")
include(CPack)

if(BUILD_TESTING AND TARGET tolmarin)
  add_test(NAME package.UnpackedPackageRuns
    COMMAND ${CMAKE_COMMAND} -D "CPACK=${CMAKE_CPACK_COMMAND}" -D "BUILD_DIR=${PROJECT_BINARY_DIR}"
            -D "WORK=${PROJECT_BINARY_DIR}/package/test" -D "VERSION=${PROJECT_VERSION}"
            -P ${PROJECT_SOURCE_DIR}/tests/package/unpackedpackage.cmake)
  set_tests_properties(package.UnpackedPackageRuns PROPERTIES TIMEOUT 300)
endif()
