# Install layout of the device package and the Debian package built from it.
#
#   ${DIAG_DEVICE_ROOT}/bin/ui/diag-ui          the front-end
#   ${DIAG_DEVICE_ROOT}/bin/ui/libdiag_document_viewer.so   its document viewer, loaded on first use
#   ${DIAG_DEVICE_ROOT}/bin/ui/icons/*.png      the Login page's eye icons
#   /lib/systemd/system/diag-ui.service         kiosk unit (runs as the user diag-ui)
#   /etc/default/diag-ui                        Qt platform settings (conffile)
#   /usr/share/doc/diag-ui/copyright, changelog.gz
#   /usr/share/lintian/overrides/diag-ui        why the files are under /opt
#
# ${DIAG_DEVICE_ROOT}/configs is the device's own and is not part of this package;
# the postinst creates the kiosk's user, makes the configs folder writable to it
# and creates its data folders (recordings, history, reports).
# Only the component "device" is packaged: the bench simulator and the tests stay
# out of the board's package even if they gain install rules later.
#
#   cmake --install <build>                     install onto this machine
#   (cd <build> && cpack)                       <build>/diag-ui_<version>_<arch>.deb

set(DIAG_SYSTEMD_UNIT_DIR "/lib/systemd/system" CACHE PATH "Where the systemd unit is installed")
set(DIAG_SETTINGS_FILE "/etc/default/diag-ui" CACHE FILEPATH "Qt platform settings read by the unit")
# A device build names its real maintainer here (-DDIAG_PACKAGE_MAINTAINER=...).
set(_diag_default_maintainer "diag-ui maintainers <diag-ui-maintainers@example.com>")
set(DIAG_PACKAGE_MAINTAINER "${_diag_default_maintainer}" CACHE STRING "Maintainer field of the Debian package")
# Build trees configured before keep the earlier default, an address at localhost,
# which is no address (lintian refuses it).
if(DIAG_PACKAGE_MAINTAINER STREQUAL "diag-ui maintainers <diag-ui@localhost>")
  set(DIAG_PACKAGE_MAINTAINER "${_diag_default_maintainer}" CACHE STRING "Maintainer field of the Debian package" FORCE)
endif()

set(_diag_ui_dir "${DIAG_DEVICE_ROOT}/bin/ui")

install(TARGETS diag-ui RUNTIME DESTINATION "${_diag_ui_dir}" COMPONENT device)
# The document viewer's module, beside the binary, where the binary looks for it
# (common/device_paths.h). dpkg-shlibdeps scans it like the binary, so Qt Pdf and
# Pdf Widgets stay in Depends although the binary does not link them.
install(TARGETS diag_document_viewer LIBRARY DESTINATION "${_diag_ui_dir}" COMPONENT device)

install(DIRECTORY "${PROJECT_SOURCE_DIR}/data/icons/" DESTINATION "${_diag_ui_dir}/icons"
  COMPONENT device FILES_MATCHING PATTERN "*.png")

# The unit in the tree names the default root; another root gets its own copy.
file(READ "${PROJECT_SOURCE_DIR}/packaging/diag-ui.service" _diag_unit)
string(REPLACE "/opt/pro/" "${DIAG_DEVICE_ROOT}/" _diag_unit "${_diag_unit}")
string(REPLACE "EnvironmentFile=-/etc/default/diag-ui" "EnvironmentFile=-${DIAG_SETTINGS_FILE}"
  _diag_unit "${_diag_unit}")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/packaging/diag-ui.service" CONTENT "${_diag_unit}"
  @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/packaging/diag-ui.service")

install(FILES "${PROJECT_BINARY_DIR}/packaging/diag-ui.service"
  DESTINATION "${DIAG_SYSTEMD_UNIT_DIR}" COMPONENT device)
get_filename_component(_diag_settings_dir "${DIAG_SETTINGS_FILE}" DIRECTORY)
get_filename_component(_diag_settings_name "${DIAG_SETTINGS_FILE}" NAME)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/diag-ui.env" DESTINATION "${_diag_settings_dir}"
  RENAME "${_diag_settings_name}" COMPONENT device)

# Debian's documentation files: the copyright, the changelog (gzip -9n, so the
# package is the same for the same sources) and the lintian overrides. The
# changelog's first entry must be this version.
set(_diag_doc_dir "${PROJECT_BINARY_DIR}/packaging/doc")
file(MAKE_DIRECTORY "${_diag_doc_dir}")
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/deb/changelog" _diag_changelog_top LIMIT_COUNT 1)
if(NOT _diag_changelog_top MATCHES "^diag-ui \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/deb/changelog: the first entry is not version ${PROJECT_VERSION}: ${_diag_changelog_top}")
endif()
configure_file("${PROJECT_SOURCE_DIR}/packaging/deb/changelog" "${_diag_doc_dir}/changelog" @ONLY)
execute_process(COMMAND gzip -9n INPUT_FILE "${_diag_doc_dir}/changelog" OUTPUT_FILE "${_diag_doc_dir}/changelog.gz"
  RESULT_VARIABLE _diag_gzip_result)
if(NOT _diag_gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip of the Debian changelog failed: ${_diag_gzip_result}")
endif()
string(REGEX REPLACE "^/" "" DIAG_DEVICE_ROOT_RELATIVE "${DIAG_DEVICE_ROOT}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/deb/lintian-overrides" "${_diag_doc_dir}/lintian-overrides" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/packaging/deb/changelog" "${PROJECT_SOURCE_DIR}/packaging/deb/lintian-overrides")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/deb/copyright" "${_diag_doc_dir}/changelog.gz"
  DESTINATION "/usr/share/doc/diag-ui" COMPONENT device)
install(FILES "${_diag_doc_dir}/lintian-overrides" DESTINATION "/usr/share/lintian/overrides"
  RENAME "diag-ui" COMPONENT device)

# --- Debian package ------------------------------------------------------------
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "diag-ui")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${DIAG_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Touchscreen front-end of the vehicle diagnostic device")
# CPack puts the summary on the Description line and indents these lines itself.
set(CPACK_PACKAGE_DESCRIPTION "One frameless 1024x600 window, operated by touch, that shows the ECU
connection, trouble codes, live values, digital outputs, ECU identity, settings
and software updates. It talks to the device's diagnostic and update services
through the local MQTT broker (127.0.0.1:1883) and runs as the systemd unit
diag-ui.service.")
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};device;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}")
# Every destination above is absolute; the prefix only keeps an empty /usr out.
set(CPACK_PACKAGING_INSTALL_PREFIX "${DIAG_DEVICE_ROOT}")

# Linked libraries (libqt6*, libmosquitto1, libstdc++ ...) come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's platform plugins are loaded at run time, not linked, so shlibdeps cannot see
# them: xcb, offscreen and linuxfb ship in libqt6gui6, eglfs (with its KMS
# integration) in libqt6opengl6. (A font comes with libqt6gui6 through fontconfig.)
# adduser: the postinst creates the kiosk's system user with it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6gui6, libqt6opengl6, adduser")
# The broker is recommended, not required: the front-end needs one on
# 127.0.0.1:1883, but a device image may provide it some other way, and the unit
# only wants it (the front-end reconnects by itself). apt installs recommended
# packages by default, so a plain install brings mosquitto along.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "mosquitto")

if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "arm64")
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "armhf")
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
  endif()
endif()

# Maintainer scripts (create the user and its folders, enable the unit, keep the
# settings file as a conffile).
set(_diag_deb_dir "${PROJECT_BINARY_DIR}/packaging/deb")
file(MAKE_DIRECTORY "${_diag_deb_dir}")
file(WRITE "${_diag_deb_dir}/conffiles" "${DIAG_SETTINGS_FILE}\n")
foreach(_script postinst prerm postrm)
  configure_file("${PROJECT_SOURCE_DIR}/packaging/deb/${_script}" "${_diag_deb_dir}/${_script}"
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${_diag_deb_dir}/conffiles;${_diag_deb_dir}/postinst;${_diag_deb_dir}/prerm;${_diag_deb_dir}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
