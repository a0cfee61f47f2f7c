list(APPEND PARVELLAN_SOURCES
  ads/MyAD.h ads/MyAD.cpp
  ads/BGScript.h ads/BGScript.cpp
)
# The desktop build's house-ad views, drawn in the ad layer.
list(APPEND PARVELLAN_QML
  qml/HouseBanner.qml
  qml/HouseInterstitial.qml
)
