# The files under resources/ that are compiled into the plug-in as the
# BinaryData table, in table order. Files of the list that are not there yet
# are left out; adding one re-runs the configuration (CONFIGURE_DEPENDS).

set(KH_RESOURCE_TABLE
    Fredoka.ttf
    SofiaSans-Bold.ttf
    SofiaSans-Light.ttf
    SofiaSans-Regular.ttf
    SofiaSans.ttf
    UnicaOne-Regular.ttf
    ad_background.png
    ad_new_icon.svg
    large_logo_name.svg
    small_logo_name.svg
    small_logo_name_hover.svg
    drop_file_icon.svg
    persistent_drop_message.svg
    large_haltdrift.svg
    plugin_background.svg
    plugin_logo.svg
    cancel_button.svg
    fade_button.svg
    mode_haltdrift_button.svg
    mode_spinup_button.svg
    no_fade_button.svg
    haltdrift_button.svg
    spinup_button.svg
    small_white_export_icon.svg
    small_white_import_icon.svg
    small_white_refresh_icon.svg
    small_white_reverb_icon.svg
    small_white_target_icon.svg
    small_white_wrench_icon.svg
    small_white_arrow_left.svg
    small_white_arrow_right.svg
    splash_kelto_bg.svg
    faded_rectangle.svg
    EULA.txt)

set(KH_RESOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/resources")
file(GLOB KH_RESOURCES_PRESENT CONFIGURE_DEPENDS LIST_DIRECTORIES false
     RELATIVE "${KH_RESOURCE_DIR}" "${KH_RESOURCE_DIR}/*")

set(KH_RESOURCE_FILES "")
foreach(name IN LISTS KH_RESOURCE_TABLE)
    if(name IN_LIST KH_RESOURCES_PRESENT)
        list(APPEND KH_RESOURCE_FILES "${KH_RESOURCE_DIR}/${name}")
    endif()
endforeach()
foreach(name IN LISTS KH_RESOURCES_PRESENT)
    if(NOT name IN_LIST KH_RESOURCE_TABLE)
        message(STATUS "resources/${name} is not in the resource table and is not embedded")
    endif()
endforeach()

if(KH_RESOURCE_FILES)
    juce_add_binary_data(KeltoHaltdriftResources SOURCES ${KH_RESOURCE_FILES})
    # Linked into the plug-in's shared code, which ends up in shared objects.
    set_target_properties(KeltoHaltdriftResources PROPERTIES POSITION_INDEPENDENT_CODE ON)
    # JUCE 7.0.5 regenerates the table only when the list of files changes;
    # make it follow the files' contents as well.
    add_custom_command(
        OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_KeltoHaltdriftResources/JuceLibraryCode/BinaryData.h"
        APPEND DEPENDS ${KH_RESOURCE_FILES})
    target_link_libraries(KeltoHaltdrift PRIVATE KeltoHaltdriftResources)
endif()
