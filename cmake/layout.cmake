# Where an installed tolvamer keeps its files: the executable in bin/, the shipped site, SQL
# scripts and demo generator in share/tolvamer/. The program finds the share folder from its
# own location, through the relative path TV_SHARE_FROM_BIN; no build or install path is
# compiled in.
include(GNUInstallDirs)

set(TV_SHARE_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/tolvamer)
# What the share folder holds (folders of the source tree, copied whole).
set(TV_SHARE_FOLDERS site sql)
file(RELATIVE_PATH TV_SHARE_FROM_BIN
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${TV_SHARE_INSTALL_DIR})
