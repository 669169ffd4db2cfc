# `make package`: a Debian package of what `make install` puts under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME thumbwright)
set(CPACK_PACKAGE_VENDOR Thumbwright)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turns photos into web thumbnails and a gallery page")
set(CPACK_PACKAGE_DESCRIPTION
    "Thumbwright turns a hand-picked list of JPEG and BMP photos into web-ready\n"
    "JPEG thumbnails and, on request, a gallery page to finish by hand. It is a\n"
    "single-window desktop program with a Japanese interface.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${THUMBWRIGHT_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://thumbwright.example.org/)
# The libraries it links, found by dpkg-shlibdeps, plus what it needs but does not link:
# a Japanese font for its texts, Qt's own texts in Japanese, and the desktop's openers for the page and folders.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
