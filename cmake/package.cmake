# The Debian package (`scripts/package`, or cpack in a build folder): what the install rules
# put under /usr, with the runtime libraries found by dpkg-shlibdeps as its dependencies and
# the scripts that make the tolvamer user.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvamer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tolvamer developers <tolvamer@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "web-content collector for content sites")
set(CPACK_PACKAGE_DESCRIPTION
  "Administrators define collection items in a web admin site, test them against the live\n\
page, and run them from the browser or a timer; runs copy articles, software listings and\n\
media items into the site's SQLite or PostgreSQL database.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
# python3 runs the demo generator; sqlite3 reads the databases by hand.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3, sqlite3")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/dist/debian/postinst ${PROJECT_SOURCE_DIR}/dist/debian/prerm
  ${PROJECT_SOURCE_DIR}/dist/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
