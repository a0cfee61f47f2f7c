import QtQuick
import Parvellan

// The shop register's screens: the record list and the report form.
Item {
    id: screens
    // A full-screen ad is above them.
    property bool covered: false

    MainCanvas {
        anchors.fill: parent
        covered: screens.covered
    }
    AddRentTyrantCanvas {
        anchors.fill: parent
        covered: screens.covered
    }
}
