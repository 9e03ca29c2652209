# What is installed, and where, in the system's layout below the install prefix. The Debian
# package installs it as it is (prefix /usr); scripts/user-install.sh installs the same components
# into a staging folder and moves them to the places a user's own copy goes (~/.vst3, ~/.lv2,
# ~/.local).
#
#   component   contents
#   vst3        lib/vst3/ormalin.vst3        the bundle, with the web-view helper and the page inside
#   lv2         lib/lv2/ormalin.lv2          the same for LV2
#   standalone  lib/ormalin/                 the program, the helper beside it and Resources/public
#               bin/ormalin                  starts lib/ormalin/ormalin by its full path
#               share/applications, share/icons/hicolor/scalable/apps
#   cli         bin/ormalin-cli              render and check from the command line
#   models      share/ormalin/example-models the example models and their descriptions
#   python      lib/python3/dist-packages    the Python module ormalin, for Debian's python3
#
# Each format finds the page and the helper relative to its own binary (see
# BrowserIntegration/BrowserResources.h), so the bundles and lib/ormalin keep the build's inner
# layout wherever they land.

set(ORMALIN_INSTALL_COMPONENTS vst3 lv2 standalone cli models python)

set(ormalin_public_dir "${PROJECT_SOURCE_DIR}/Resources/public")
set(ormalin_linux_dir "${PROJECT_SOURCE_DIR}/Resources/linux")

# The binaries go through install(TARGETS) so that stripping applies to them.
set(ormalin_vst3_bundle "lib/vst3/ormalin.vst3/Contents")
install(TARGETS Ormalin_VST3 LIBRARY DESTINATION "${ormalin_vst3_bundle}/${JUCE_TARGET_ARCHITECTURE}-linux" COMPONENT vst3)
install(TARGETS ormalin-webview RUNTIME DESTINATION "${ormalin_vst3_bundle}/Resources/webview" COMPONENT vst3)
install(DIRECTORY "${ormalin_public_dir}" DESTINATION "${ormalin_vst3_bundle}/Resources" COMPONENT vst3)

set(ormalin_lv2_bundle "lib/lv2/ormalin.lv2")
install(TARGETS Ormalin_LV2 LIBRARY DESTINATION "${ormalin_lv2_bundle}" COMPONENT lv2)
# The plug-in's description, written into the built bundle by the framework's LV2 helper.
foreach(description manifest.ttl dsp.ttl ui.ttl)
    install(FILES "$<TARGET_FILE_DIR:Ormalin_LV2>/${description}" DESTINATION "${ormalin_lv2_bundle}" COMPONENT lv2)
endforeach()
install(TARGETS ormalin-webview RUNTIME DESTINATION "${ormalin_lv2_bundle}/Resources/webview" COMPONENT lv2)
install(DIRECTORY "${ormalin_public_dir}" DESTINATION "${ormalin_lv2_bundle}/Resources" COMPONENT lv2)

install(TARGETS Ormalin_Standalone ormalin-webview RUNTIME DESTINATION lib/ormalin COMPONENT standalone)
install(DIRECTORY "${ormalin_public_dir}" DESTINATION lib/ormalin/Resources COMPONENT standalone)
install(PROGRAMS "${ormalin_linux_dir}/ormalin" DESTINATION bin COMPONENT standalone)
install(FILES "${ormalin_linux_dir}/ormalin.desktop" DESTINATION share/applications COMPONENT standalone)
install(FILES "${ormalin_linux_dir}/ormalin.svg" DESTINATION share/icons/hicolor/scalable/apps COMPONENT standalone)

install(TARGETS ormalin-cli RUNTIME DESTINATION bin COMPONENT cli)

install(DIRECTORY "${ORMALIN_EXAMPLE_MODELS_DIR}/" DESTINATION share/ormalin/example-models COMPONENT models
    FILES_MATCHING PATTERN "*.pt" PATTERN "*.json")

# Where Debian's python3 finds packaged modules; scripts/user-install.sh moves it to the user's site.
install(TARGETS ormalin_python LIBRARY DESTINATION lib/python3/dist-packages COMPONENT python)

#=== the Debian package: `make package` ========================================================
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ormalin)
set(CPACK_PACKAGE_VENDOR "Halvo")
set(CPACK_PACKAGE_CONTACT "Halvo <ormalin@halvo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "neural network audio effect: Standalone, VST3, LV2 and a Python module")
set(CPACK_PACKAGE_DESCRIPTION "Ormalin runs a TorchScript model chosen from the user's library on live \
audio, with four macro controls, gains and a dry/wet mix. Its interface is a web page in a web \
view. The example models are in /usr/share/ormalin/example-models. The Python module ormalin \
runs the same processor offline on NumPy arrays.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://halvo.example")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# One package of exactly these components.
set(CPACK_COMPONENTS_ALL ${ORMALIN_INSTALL_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
# The libraries the binaries link, found by dpkg-shlibdeps...
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ...and those the framework opens at run time (dlopen), which no link records: GTK and WebKit
# in the web-view helper, the X11 libraries of the windowing code, and JACK. The Python module is
# built for the interpreter's minor version and imports NumPy.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libgtk-3-0, libwebkit2gtk-4.0-37, libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1, libjack-jackd2-0 | libjack-0.125, ${ORMALIN_PYTHON_DEPENDS}")
include(CPack)
