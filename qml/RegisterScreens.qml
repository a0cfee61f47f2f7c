import QtQuick
import Parvellan

// The shop register's screens: the record list and the report form.
Item {
    id: screens
    property bool chinese: true

    MainCanvas {
        anchors.fill: parent
        chinese: screens.chinese
    }
    AddRentTyrantCanvas {
        anchors.fill: parent
        chinese: screens.chinese
    }
}
