import QtQuick
import Parvellan

// The shop register's screens: the record list and the report form.
Item {
    id: screens

    MainCanvas {
        anchors.fill: parent
    }
    AddRentTyrantCanvas {
        anchors.fill: parent
    }
}
