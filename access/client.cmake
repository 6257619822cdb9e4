# The client factory over TCP to tavrimd, a library of its own.
add_library(horavist_client STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CertificateVerdict.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CertificateVerdict.h
  ${CMAKE_CURRENT_LIST_DIR}/ClientFactory.h
  ${CMAKE_CURRENT_LIST_DIR}/Frames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Frames.h
  ${CMAKE_CURRENT_LIST_DIR}/Link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Link.h
  ${CMAKE_CURRENT_LIST_DIR}/Reidentification.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Reidentification.h
  ${CMAKE_CURRENT_LIST_DIR}/RememberedLogin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RememberedLogin.h
  ${CMAKE_CURRENT_LIST_DIR}/ServerTrust.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ServerTrust.h
  ${CMAKE_CURRENT_LIST_DIR}/TcpClientFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TcpClientFactory.h
  ${CMAKE_CURRENT_LIST_DIR}/TcpConnect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TcpConnect.h
  ${CMAKE_CURRENT_LIST_DIR}/TcpServerObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TcpServerObject.h
  ${CMAKE_CURRENT_LIST_DIR}/TlsChannel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TlsChannel.h
  ${CMAKE_CURRENT_LIST_DIR}/TrustQuestion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TrustQuestion.h
)
target_include_directories(horavist_client PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(horavist_client PUBLIC Qt6::Core Qt6::Network horavist_evaluation PRIVATE tavrim_protocol PkgConfig::OPENSSL PkgConfig::SODIUM)
