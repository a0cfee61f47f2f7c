list(APPEND PARVELLAN_SOURCES
  shell/Application.h shell/Application.cpp
  shell/BackKey.h shell/BackKey.cpp
  shell/IndexScript.h shell/IndexScript.cpp
  shell/PanelScripts.h shell/PanelScripts.cpp
  shell/ChromeText.h shell/ChromeText.cpp
)

# The chrome's texts as typed QML properties, generated from its table so that the table
# stays the one list of keys.
set(PARVELLAN_CHROME_STRINGS ${CMAKE_CURRENT_BINARY_DIR}/shell/ChromeStrings.h)
add_custom_command(OUTPUT ${PARVELLAN_CHROME_STRINGS}
  COMMAND ${CMAKE_COMMAND} -DTABLE=${CMAKE_CURRENT_SOURCE_DIR}/shell/ChromeText.cpp
          -DOUT=${PARVELLAN_CHROME_STRINGS} -P ${CMAKE_CURRENT_SOURCE_DIR}/shell/ChromeStrings.cmake
  DEPENDS shell/ChromeText.cpp shell/ChromeStrings.cmake
  COMMENT "Generating the chrome's typed strings")
list(APPEND PARVELLAN_SOURCES ${PARVELLAN_CHROME_STRINGS})
