# horavist-report: the headless evaluation (Qt Core only, no windows).
add_library(horavist_report_core STATIC
  report/HeadlessUi.cpp report/HeadlessUi.h
  report/ReportOptions.cpp report/ReportOptions.h
  report/ReportOutput.cpp report/ReportOutput.h
  report/ReportRun.cpp report/ReportRun.h
  report/ReportTrust.cpp report/ReportTrust.h
  report/ReportWindow.cpp report/ReportWindow.h
)
target_include_directories(horavist_report_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/report)
target_link_libraries(horavist_report_core PUBLIC horavist_access horavist_evaluation horavist_client Qt6::Core)

add_executable(horavist-report report/main.cpp)
target_link_libraries(horavist-report PRIVATE horavist_report_core horavist_client)
