# Cross-build for 64-bit ARM boards on a Debian 12 amd64 machine with multiarch:
# the target's libraries are the :arm64 -dev packages installed beside the
# machine's own (/usr/lib/aarch64-linux-gnu), the compiler is the
# crossbuild-essential-arm64 one. scripts/cross-build-arm64 installs both.
#
#   cmake -S . -B build-arm64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
#
# Qt's code generators (moc, uic, rcc) must run on the build machine: Debian ships
# them in qt6-base-dev-tools, Multi-Arch: foreign, so the amd64 binaries in
# /usr/lib/qt6/libexec satisfy qt6-base-dev:arm64 and are the very paths its CMake
# files (/usr/lib/aarch64-linux-gnu/cmake/Qt6*Tools) name. Debian's arm64 Qt was
# built natively, so it asks for no QT_HOST_PATH; it is set anyway, to the same
# /usr, for the Qt packages that look their tools up through it.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch: the target's files live in the host's own tree, so no sysroot and no
# root-path re-rooting; CMAKE_LIBRARY_ARCHITECTURE picks the aarch64-linux-gnu
# directories for libraries and package configs.
set(QT_HOST_PATH "/usr" CACHE PATH "Prefix of the build machine's Qt tools")
set(QT_HOST_PATH_CMAKE_DIR "/usr/lib/x86_64-linux-gnu/cmake" CACHE PATH
  "CMake package directory of the build machine's Qt")

# pkg-config (libmosquitto) must read the arm64 .pc files, never the amd64 ones.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test executables run under user-mode emulation where it is installed
# (qemu-user-static); ctest then runs them like native ones.
find_program(DIAG_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(DIAG_QEMU_AARCH64)
  # The arm64 loader and libraries are the multiarch ones (libc6:arm64), so qemu
  # needs no -L prefix.
  set(CMAKE_CROSSCOMPILING_EMULATOR "${DIAG_QEMU_AARCH64}")
endif()
