include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS TavrenSDK EXPORT TavrenSDKTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/tavren ${TAVREN_GENERATED_INCLUDE_DIR}/tavren
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT TavrenSDKTargets
  NAMESPACE TavrenSDK::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TavrenSDK)

# A static archive leaves its own dependencies to the host's link; a shared
# library carries them.
if(TAVREN_LIBRARY_TYPE STREQUAL "STATIC_LIBRARY")
  set(TAVREN_PACKAGE_STATIC ON)
else()
  set(TAVREN_PACKAGE_STATIC OFF)
endif()
configure_package_config_file(cmake/TavrenSDKConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/TavrenSDKConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TavrenSDK)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TavrenSDKConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/TavrenSDKConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/TavrenSDKConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/TavrenSDK)

# pkg-config file; its paths are relative to where it is installed, so the
# package can be installed under any prefix (cmake --install --prefix).
# A static archive names the libraries behind it, for `pkg-config --static`;
# a shared library carries them and asks for none. libcurl is named in
# Libs.private, not Requires.private: Debian's libcurl.pc lists, for a static
# link, the archives of curl's own dependencies, which its -dev package does
# not install; the host links the shared libcurl.
set(TAVREN_PC_REQUIRES_PRIVATE)
set(TAVREN_PC_LIBS_PRIVATE)
if(TAVREN_PACKAGE_STATIC)
  list(APPEND TAVREN_PC_REQUIRES_PRIVATE libsecret-1 spdlog "simdjson >= 3.0")
  list(APPEND TAVREN_PC_LIBS_PRIVATE -lcurl)
endif()
list(JOIN TAVREN_PC_REQUIRES_PRIVATE " " TAVREN_PC_REQUIRES_PRIVATE)
list(JOIN TAVREN_PC_LIBS_PRIVATE " " TAVREN_PC_LIBS_PRIVATE)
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
configure_file(cmake/tavren-sdk.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tavren-sdk.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tavren-sdk.pc DESTINATION ${TAVREN_PC_DIR})
