# Links every entry of GT.M's installation GTM_DIST into DIST but plugin/,
# which holds the plug-in built here.
file(MAKE_DIRECTORY ${DIST}/plugin)
file(GLOB entries RELATIVE ${GTM_DIST} ${GTM_DIST}/*)
foreach(e ${entries})
  if(NOT e STREQUAL "plugin")
    file(CREATE_LINK ${GTM_DIST}/${e} ${DIST}/${e} SYMBOLIC)
  endif()
endforeach()
file(CREATE_LINK ${GTM_DIST}/plugin/gtmcrypt ${DIST}/plugin/gtmcrypt SYMBOLIC)
