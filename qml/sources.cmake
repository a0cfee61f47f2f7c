set_source_files_properties(qml/Theme.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
list(APPEND PARVELLAN_QML
  qml/Main.qml
  qml/IndexCanvas.qml
  qml/TextPanel.qml
  qml/TextPanelBody.qml
  qml/Theme.qml
  qml/ActionButton.qml
  qml/ButtonRow.qml
  qml/ChoiceBox.qml
  qml/FocusHandover.qml
  qml/FocusRing.qml
  qml/FieldBackground.qml
  qml/ChoiceText.qml
  qml/IconButton.qml
  qml/HeaderBar.qml
  qml/SignButton.qml
  qml/ReadingText.qml
  qml/scroll.js
  qml/Background.qml
  qml/HomeRegisterButtons.qml
  qml/RegisterScreens.qml
  qml/UnopenedAddress.qml
  qml/Later.qml
  qml/SignGrid.qml
  qml/HeadingText.qml
)
