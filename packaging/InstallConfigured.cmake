# Run by `cmake --install`: writes the files that name the installed programs
# with the prefix of this installation and installs them.
# Set by the caller: horavist_packaging_source, horavist_packaging_work,
# horavist_bindir and horavist_datadir (relative to the prefix or absolute).

foreach(var bindir datadir)
  if(IS_ABSOLUTE "${horavist_${var}}")
    set(${var} "${horavist_${var}}")
  else()
    set(${var} "${CMAKE_INSTALL_PREFIX}/${horavist_${var}}")
  endif()
endforeach()
set(HORAVIST_BINDIR "${bindir}")

set(work "${horavist_packaging_work}")
file(MAKE_DIRECTORY "${work}/applications" "${work}/autostart" "${work}/systemd" "${work}/sysusers")
configure_file("${horavist_packaging_source}/horavist.desktop.in" "${work}/applications/horavist.desktop" @ONLY)
configure_file("${horavist_packaging_source}/horavist-autostart.desktop.in" "${work}/autostart/horavist.desktop" @ONLY)
configure_file("${horavist_packaging_source}/tavrimd.service.in" "${work}/systemd/tavrimd.service" @ONLY)
configure_file("${horavist_packaging_source}/tavrimd.sysusers" "${work}/sysusers/tavrimd.conf" COPYONLY)

file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${work}/applications/horavist.desktop")
# Not active by itself: a user enables it by copying it into ~/.config/autostart.
file(INSTALL DESTINATION "${datadir}/horavist/autostart" TYPE FILE FILES "${work}/autostart/horavist.desktop")
# systemd looks for units and system users under both /usr/lib and /usr/local/lib.
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE FILES "${work}/systemd/tavrimd.service")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/sysusers.d" TYPE FILE FILES "${work}/sysusers/tavrimd.conf")
