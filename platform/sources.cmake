list(APPEND PARVELLAN_SOURCES
  platform/AdBackend.h platform/AdBackend.cpp
  platform/AdLayer.h platform/AdLayer.cpp
  platform/DesktopAds.h platform/DesktopAds.cpp
  platform/AppConfig.h platform/AppConfig.cpp
  platform/Controller.h platform/Controller.cpp
  platform/DebugLog.h platform/DebugLog.cpp
  platform/Elements.h platform/Elements.cpp
  platform/HttpClient.h platform/HttpClient.cpp
  platform/Routine.h platform/Routine.cpp
  platform/SettingsStore.h platform/SettingsStore.cpp
  platform/UrlOpener.h platform/UrlOpener.cpp
  platform/PlatformFont.h platform/PlatformFont.cpp
  platform/LeanText.h platform/LeanText.cpp
  platform/ItemOrder.h platform/ItemOrder.cpp
  platform/EditableTextAccess.h platform/EditableTextAccess.cpp
  platform/TintedIcon.h platform/TintedIcon.cpp
  platform/Utf16.h
)
# The advertising SDK of this build: one file, which a phone build replaces with its adapter.
set(PARVELLAN_AD_BACKEND_SOURCE platform/DefaultAdBackend.cpp CACHE STRING
    "Source file defining platform::makeDefaultAdBackend()")
list(APPEND PARVELLAN_SOURCES ${PARVELLAN_AD_BACKEND_SOURCE})
