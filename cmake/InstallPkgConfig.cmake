# Run by `cmake --install`: installs the tavren-sdk.pc made for the libraries
# the prefix now holds, and tavren-sdk-shared.pc when it holds the shared one.
#   TAVREN_PC_BUILD_DIR     the forms made at configure time (cmake/Install.cmake)
#   TAVREN_PC_DIR           the .pc folder, TAVREN_PC_LIBRARY_DIR the library
#                           folder: absolute or under the install prefix
#   TAVREN_PC_STATIC_NAME, TAVREN_PC_SHARED_NAME  the libraries' file names
foreach(dir IN ITEMS TAVREN_PC_DIR TAVREN_PC_LIBRARY_DIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
# file(INSTALL) adds DESTDIR itself; a look at the folder must add it.
set(_tavren_libraries "$ENV{DESTDIR}${TAVREN_PC_LIBRARY_DIR}")
set(_tavren_static OFF)
set(_tavren_shared OFF)
if(EXISTS "${_tavren_libraries}/${TAVREN_PC_STATIC_NAME}")
  set(_tavren_static ON)
endif()
if(EXISTS "${_tavren_libraries}/${TAVREN_PC_SHARED_NAME}")
  set(_tavren_shared ON)
endif()
if(_tavren_static AND _tavren_shared)
  set(_tavren_form both)
elseif(_tavren_shared)
  set(_tavren_form shared)
else()
  set(_tavren_form static)
endif()
# Always copied: the file in place may be another build's form.
file(REMOVE "$ENV{DESTDIR}${TAVREN_PC_DIR}/tavren-sdk.pc")
file(INSTALL DESTINATION "${TAVREN_PC_DIR}" TYPE FILE FILES "${TAVREN_PC_BUILD_DIR}/${_tavren_form}/tavren-sdk.pc")
if(_tavren_shared)
  file(INSTALL DESTINATION "${TAVREN_PC_DIR}" TYPE FILE FILES "${TAVREN_PC_BUILD_DIR}/tavren-sdk-shared.pc")
endif()
unset(_tavren_libraries)
unset(_tavren_static)
unset(_tavren_shared)
unset(_tavren_form)
