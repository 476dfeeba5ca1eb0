# Texts the product keeps out of plain sight. They are compiled in encoded form
# (see processor/HiddenText.h) and decoded only where they are used.
# Change them here and nowhere else.

set(KH_HIDDEN_SETTINGS_FILE_SUFFIX      ".settings")
set(KH_HIDDEN_SETTINGS_FOLDER           "OrvaneDSP")
set(KH_HIDDEN_SETTINGS_LIBRARY_FOLDER   "Application Support")
set(KH_HIDDEN_SETTINGS_KEY_SCALE        "editorScale")
set(KH_HIDDEN_SETTINGS_KEY_CLIENT       "adClientId")
set(KH_HIDDEN_PRESET_ROOT_OUTER         "Orvane DSP")
set(KH_HIDDEN_PRESET_ROOT_INNER         "Kelto Haltdrift")
set(KH_HIDDEN_PRESET_EXTENSION          ".khpreset")
set(KH_HIDDEN_VERSION_TEXT              "${PROJECT_VERSION}")
set(KH_HIDDEN_INFOBAR_DEFAULT_TEXT      "Open the Kelto Haltdrift manual")
set(KH_HIDDEN_MANUAL_ADDRESS            "https://www.orvanedsp.com/manuals/kelto-haltdrift")
set(KH_HIDDEN_POST_METHOD               "POST")
set(KH_HIDDEN_AD_REQUEST_ADDRESS        "https://ads.orvanedsp.com/v1/advertisement" CACHE STRING "Advertisement request address")
set(KH_HIDDEN_AD_REQUEST_METHOD         "POST")
set(KH_HIDDEN_AD_REQUEST_PARAMETER      "product")
set(KH_HIDDEN_AD_REQUEST_VALUE          "kelto-haltdrift")
set(KH_HIDDEN_AD_CLIENT_PARAMETER       "client")
set(KH_HIDDEN_AD_VIEW_ADDRESS           "https://ads.orvanedsp.com/v1/view" CACHE STRING "Advertisement view registration address")
set(KH_HIDDEN_AD_VIEW_PARAMETER         "ad_public_id")

set(KH_BUILD_SETTING_DEFINITIONS "")
foreach(name
        SETTINGS_FILE_SUFFIX SETTINGS_FOLDER SETTINGS_LIBRARY_FOLDER SETTINGS_KEY_SCALE
        SETTINGS_KEY_CLIENT PRESET_ROOT_OUTER PRESET_ROOT_INNER PRESET_EXTENSION
        VERSION_TEXT INFOBAR_DEFAULT_TEXT MANUAL_ADDRESS POST_METHOD
        AD_REQUEST_ADDRESS AD_REQUEST_METHOD AD_REQUEST_PARAMETER AD_REQUEST_VALUE
        AD_CLIENT_PARAMETER AD_VIEW_ADDRESS AD_VIEW_PARAMETER)
    list(APPEND KH_BUILD_SETTING_DEFINITIONS "KH_HIDDEN_${name}=\"${KH_HIDDEN_${name}}\"")
endforeach()
