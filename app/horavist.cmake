# The desktop program Horavist: its parts wired together (a library, so that
# tests can make the whole program in-process) and the executable.
add_library(horavist_program STATIC ${CMAKE_CURRENT_LIST_DIR}/horavist/HoravistProgram.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/horavist/HoravistProgram.h
                                    ${CMAKE_CURRENT_LIST_DIR}/horavist/ProgramArguments.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/horavist/ProgramArguments.h)
target_include_directories(horavist_program PUBLIC ${CMAKE_CURRENT_LIST_DIR}/horavist)
target_link_libraries(horavist_program PUBLIC horavist_windows horavist_dialogs horavist_access horavist_evaluation
                                              horavist_client Qt6::Widgets)

add_executable(horavist ${CMAKE_CURRENT_LIST_DIR}/horavist/main.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/horavist/StartupHooks.cpp
                        ${CMAKE_CURRENT_LIST_DIR}/horavist/StartupHooks.h)
target_link_libraries(horavist PRIVATE horavist_program)
