# The desktop program Horavist.
add_executable(horavist ${CMAKE_CURRENT_LIST_DIR}/horavist/main.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/horavist/StartupHooks.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/horavist/StartupHooks.h)
target_link_libraries(horavist PRIVATE horavist_windows horavist_dialogs horavist_server horavist_evaluation Qt6::Widgets)
if(TARGET horavist_client)
  target_link_libraries(horavist PRIVATE horavist_client)
endif()
set_target_properties(horavist PROPERTIES OUTPUT_NAME horavist)
install(TARGETS horavist RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
