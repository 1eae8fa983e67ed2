# The Debian package (`make package`, or `cpack` in a build folder): everything the install rules
# install, under /usr. Static libraries are shipped as they are, never stripped: stripping would
# take the symbols a program links against.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick-asset-compiler)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tarnwick engine team <engine@tarnwick.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "texture compiler: pictures to KTX 1 files of BC7 or ASTC 4x4 blocks")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "tarnwick_asset_compiler turns one picture (PNG, JPEG, or any other format the stb decoder\n\
reads) into one KTX 1 texture file of BC7 or ASTC 4x4 blocks. The package also holds the\n\
engine core and BC7 codec static libraries with their headers, and the CMake package\n\
tarnwick with the tarnwick_add_textures() build rule.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The programs' shared libraries on Debian 12, as dpkg-shlibdeps reports them for the compiler:
# libastcenc.so.3d is Debian's astc-encoder library, package libastcenc3d
# (`dpkg -S /usr/lib/x86_64-linux-gnu/libastcenc.so.3d`); libzstd.so.1 is libzstd1, for KTX 2.0
# supercompression. Written out rather than computed at package time, so the package does not depend on dpkg-dev being installed.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libastcenc3d (>= 4.2.0+ds), libzstd1 (>= 1.5.4), libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 9)")
include(CPack)
