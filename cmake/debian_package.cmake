# The Debian package that `make package` builds with CPack from the install rules:
# the three programs, the desktop entry, the icons, the man pages and the bash completion.
set(VELMO_PACKAGE_MAINTAINER "Velmo maintainers <maintainers@users.noreply.c-seed-8e0a3bf2.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VELMO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "register inspector and firmware tool for PIC16F145x with the Tamrin USB boot loader")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmo talks to PIC16F1454, PIC16F1455 and PIC16F1459 microcontrollers (and their
PIC16LF145x twins) that run Tamrin, a 512-word USB boot loader, over the USB
serial port the chip appears as. It programs Intel HEX files into the chip,
verifies and reads it back, starts the application, and reads, writes and
watches its registers.
.
velmo is the desktop program, velmo-cli the same operations for scripts and the
production line (JSON output, many boards at once), and tamrin-sim a simulated
chip behind a pseudo-terminal for trying both without hardware.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (dpkg-dev) finds the libraries the programs link and names their packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# velmo-cli's completion is loaded by bash-completion, which a default system may lack: installed unless declined.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build keeps its debugging information; the package does not need it.
set(CPACK_STRIP_FILES ON)
include(CPack)
