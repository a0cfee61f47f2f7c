list(APPEND PARVELLAN_SOURCES
  platform/AppConfig.h platform/AppConfig.cpp
  platform/Controller.h platform/Controller.cpp
  platform/DebugLog.h platform/DebugLog.cpp
  platform/Elements.h platform/Elements.cpp
  platform/HttpClient.h platform/HttpClient.cpp
  platform/Routine.h platform/Routine.cpp
  platform/SettingsStore.h platform/SettingsStore.cpp
  platform/UrlOpener.h platform/UrlOpener.cpp
)
