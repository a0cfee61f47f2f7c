list(APPEND PARVELLAN_SOURCES
  shell/Application.h shell/Application.cpp
  shell/BackKey.h shell/BackKey.cpp
  shell/IndexScript.h shell/IndexScript.cpp
  shell/PanelScripts.h shell/PanelScripts.cpp
  shell/ChromeText.h shell/ChromeText.cpp
)
