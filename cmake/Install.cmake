# Install rules: the libraries, the headers under include/plotek/, the CMake
# package (PlotekConfig.cmake, PlotekConfigVersion.cmake, PlotekTargets.cmake)
# and plotek.pc.
include(CMakePackageConfigHelpers)

set(PLOTEK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Plotek)
get_property(_plotek_libraries GLOBAL PROPERTY PLOTEK_LIBRARIES)
install(TARGETS ${_plotek_libraries} plotek
        EXPORT PlotekTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Devel
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Devel
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(FILES ${PLOTEK_INCLUDE_DIR}/plotek/Version.h ${PLOTEK_INCLUDE_DIR}/plotek/Export.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/plotek COMPONENT Devel)
install(EXPORT PlotekTargets NAMESPACE Plotek:: DESTINATION ${PLOTEK_CMAKE_DIR} COMPONENT Devel)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/PlotekConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/PlotekConfig.cmake
                              INSTALL_DESTINATION ${PLOTEK_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PlotekConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/PlotekConfig.cmake ${PROJECT_BINARY_DIR}/PlotekConfigVersion.cmake
        DESTINATION ${PLOTEK_CMAKE_DIR} COMPONENT Devel)

# The prefix relative to the .pc file, so the package can move with its prefix.
file(RELATIVE_PATH PLOTEK_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
string(REGEX REPLACE "/$" "" PLOTEK_PC_TO_PREFIX "${PLOTEK_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/plotek.pc.in ${PROJECT_BINARY_DIR}/plotek.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/plotek.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Devel)
