# Embeds resource files into the library as byte arrays, looked up at run time
# by folder, name and type (see src/platform/BundleResources.hpp).
set(TAVREN_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResourcesScript.cmake)

function(tavren_embed_resources)
  cmake_parse_arguments(ARG "" "OUTPUT;FOLDER" "FILES" ${ARGN})
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${ARG_OUTPUT} -DFOLDER=${ARG_FOLDER}
            "-DFILES=${ARG_FILES}" -P ${TAVREN_EMBED_SCRIPT}
    DEPENDS ${ARG_FILES} ${TAVREN_EMBED_SCRIPT}
    COMMENT "Embedding ${ARG_FOLDER} resources"
    VERBATIM)
endfunction()
