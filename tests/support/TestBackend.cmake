# Libraries of the loopback HTTPS backend, as the interface target
# tavren_https_server (which tavren_test_support links when it exists):
# OpenSSL and cpp-httplib. Debian's libcpp-httplib is a compiled library built
# with OpenSSL (and zlib, brotli); its header must be compiled with the same
# CPPHTTPLIB_* definitions, which its pkg-config file carries.
if(NOT TARGET tavren_https_server)
  add_library(tavren_https_server INTERFACE)
  find_package(OpenSSL 3.0 REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CPP_HTTPLIB IMPORTED_TARGET cpp-httplib)
  if(CPP_HTTPLIB_FOUND)
    target_link_libraries(tavren_https_server INTERFACE PkgConfig::CPP_HTTPLIB)
    if(NOT CPP_HTTPLIB_CFLAGS_OTHER MATCHES "CPPHTTPLIB_OPENSSL_SUPPORT")
      message(FATAL_ERROR "cpp-httplib was built without OpenSSL; the test backend needs HTTPS")
    endif()
  else()
    # A header-only cpp-httplib.
    find_path(CPP_HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
    target_include_directories(tavren_https_server SYSTEM INTERFACE ${CPP_HTTPLIB_INCLUDE_DIR})
    target_compile_definitions(tavren_https_server INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
  endif()
  target_link_libraries(tavren_https_server INTERFACE OpenSSL::SSL OpenSSL::Crypto CURL::libcurl)
endif()
if(TARGET tavren_test_support)
  target_link_libraries(tavren_test_support PUBLIC tavren_https_server)
endif()
