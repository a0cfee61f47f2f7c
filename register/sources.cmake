# The shop register client: protocol, entries, filters, the list screen and the report form.
list(APPEND PARVELLAN_SOURCES
  register/TyrantItem.h register/TyrantItem.cpp
  register/Filters.h register/Filters.cpp
  register/Protocol.h register/Protocol.cpp
  register/MainCanvasScript.h register/MainCanvasScript.cpp
  register/AddRentTyrantScript.h register/AddRentTyrantScript.cpp
  register/RegisterEntrance.h register/RegisterEntrance.cpp
  register/EntryCardLayout.h register/EntryCardLayout.cpp
  register/RowSight.h register/RowSight.cpp
)
list(APPEND PARVELLAN_QML
  qml/MainCanvas.qml
  qml/TyrantRow.qml
  qml/AddRentTyrantCanvas.qml
)
