include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The static and the shared library can be installed into one prefix, each
# from its own build: each installs its own export file
# (TavrenSDKStaticTargets.cmake, TavrenSDKSharedTargets.cmake) with its own
# target (TavrenSDK::TavrenSDK_static, TavrenSDK::TavrenSDK_shared); the
# package config file and the version file are the same from both builds.
if(TAVREN_LIBRARY_TYPE STREQUAL "STATIC_LIBRARY")
  set(TAVREN_VARIANT Static)
else()
  set(TAVREN_VARIANT Shared)
endif()
string(TOLOWER "${TAVREN_VARIANT}" TAVREN_VARIANT_LOWER)
set_target_properties(TavrenSDK PROPERTIES EXPORT_NAME TavrenSDK_${TAVREN_VARIANT_LOWER})

install(TARGETS TavrenSDK EXPORT TavrenSDK${TAVREN_VARIANT}Targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/tavren ${TAVREN_GENERATED_INCLUDE_DIR}/tavren
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT TavrenSDK${TAVREN_VARIANT}Targets
  NAMESPACE TavrenSDK::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TavrenSDK)

configure_package_config_file(cmake/TavrenSDKConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/TavrenSDKConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TavrenSDK)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TavrenSDKConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/TavrenSDKConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/TavrenSDKConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TavrenSDK)

# pkg-config: tavren-sdk.pc describes what the prefix holds when the
# library is installed, so that the second of two installs into one prefix
# (the static and the shared library) writes the file for both, whichever
# came first. Each build makes the three forms of it here and
# cmake/InstallPkgConfig.cmake installs the one that fits:
#   static only: -lTavrenSDK and, for `pkg-config --static`, the libraries
#     behind the archive;
#   shared only: -lTavrenSDK and no private package (the library carries
#     them);
#   both: the static library, with or without --static: the archive by its
#     path (-lTavrenSDK would find the shared one), then the libraries behind
#     it, all public. `pkg-config --static` only adds to the plain --libs
#     line, so that line cannot name the shared library either.
# tavren-sdk-shared.pc, installed with the shared library, links it alone:
# -L${libdir} -lTavrenSDK, which the linker takes as the shared library.
# libcurl is named by -lcurl, not as a package: Debian's libcurl.pc lists,
# for a static link, the archives of curl's own dependencies, which its -dev
# package does not install; the host links the shared libcurl.
# Paths are relative to where the file is installed, so the package can be
# installed under any prefix (cmake --install --prefix).
set(TAVREN_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${TAVREN_PC_DIR}")
  set(TAVREN_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH TAVREN_PC_PREFIX "/prefix/${TAVREN_PC_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" TAVREN_PC_PREFIX "${TAVREN_PC_PREFIX}")
  set(TAVREN_PC_PREFIX "\${pcfiledir}/${TAVREN_PC_PREFIX}")
endif()
foreach(dir IN ITEMS LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(TAVREN_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(TAVREN_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(TAVREN_PC_STATIC_NAME ${CMAKE_STATIC_LIBRARY_PREFIX}TavrenSDK${CMAKE_STATIC_LIBRARY_SUFFIX})
set(TAVREN_PC_SHARED_NAME ${CMAKE_SHARED_LIBRARY_PREFIX}TavrenSDK${CMAKE_SHARED_LIBRARY_SUFFIX})
# The static library's dependencies: private in the static form, public in
# the form for both.
set(TAVREN_PC_STATIC_REQUIRES "libsecret-1, spdlog, simdjson >= 3.0")
set(TAVREN_PC_STATIC_LIBS "-lcurl")
set(TAVREN_PC_FORMS
  # form   Requires                          Requires.private              Libs                       Libs.private
  "static|nlohmann_json >= 3.10|${TAVREN_PC_STATIC_REQUIRES}|-L\${libdir} -lTavrenSDK|${TAVREN_PC_STATIC_LIBS}"
  "shared|nlohmann_json >= 3.10||-L\${libdir} -lTavrenSDK|"
  "both|nlohmann_json >= 3.10, ${TAVREN_PC_STATIC_REQUIRES}||\${libdir}/${TAVREN_PC_STATIC_NAME} ${TAVREN_PC_STATIC_LIBS}|")
set(TAVREN_PC_BUILD_DIR ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig)
foreach(form IN LISTS TAVREN_PC_FORMS)
  string(REPLACE "|" ";" form "${form}")
  list(GET form 0 TAVREN_PC_FORM)
  list(GET form 1 TAVREN_PC_REQUIRES)
  list(GET form 2 TAVREN_PC_REQUIRES_PRIVATE)
  list(GET form 3 TAVREN_PC_LIBS)
  list(GET form 4 TAVREN_PC_LIBS_PRIVATE)
  configure_file(cmake/tavren-sdk.pc.in ${TAVREN_PC_BUILD_DIR}/${TAVREN_PC_FORM}/tavren-sdk.pc @ONLY)
endforeach()
configure_file(cmake/tavren-sdk-shared.pc.in ${TAVREN_PC_BUILD_DIR}/tavren-sdk-shared.pc @ONLY)
install(CODE "
  set(TAVREN_PC_BUILD_DIR \"${TAVREN_PC_BUILD_DIR}\")
  set(TAVREN_PC_DIR \"${TAVREN_PC_DIR}\")
  set(TAVREN_PC_LIBRARY_DIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(TAVREN_PC_STATIC_NAME \"${TAVREN_PC_STATIC_NAME}\")
  set(TAVREN_PC_SHARED_NAME \"${TAVREN_PC_SHARED_NAME}\")
  include(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/InstallPkgConfig.cmake\")
")
