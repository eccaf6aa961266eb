# CPack's DEB generator: scripts/package builds dist/chengji_<version>_<arch>.deb.
# The version is the project's; Depends is what dpkg-shlibdeps finds the
# programs linked against, plus what they load or show at run time: the Chinese
# fonts, Qt's own Chinese texts and the platform plugins.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME chengji)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${CHENGJI_MAINTAINER}")  # set in the top CMakeLists.txt
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exam score statistics for a school's academic office")
# CPack indents the long description and marks its empty line for the control file.
set(CPACK_PACKAGE_DESCRIPTION
    "成绩处理系统 turns a grade's exam scores into a summary workbook
(汇总成绩.xls): per subject and for the total, per class and for the whole
grade, the average, the excellent, pass and low-score rates, a composite
index and the number of students above two top-N cut-offs.

The package holds the desktop program (chengji, Qt 6) and the command line
program chengji-cli. Every text the user sees is Chinese.")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, qt6-translations-l10n, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-calc | gnumeric")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
