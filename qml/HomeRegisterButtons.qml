import QtQuick
import QtQuick.Layouts
import Parvellan

// The home screen's entries into the shop register: find a shop, report a shop.
ButtonRow {
    id: buttons

    RegisterEntrance {
        id: entrance
        from: buttons
    }

    ActionButton {
        objectName: "FindBtn"
        Layout.fillWidth: true
        Accessible.name: Chrome.texts.findShop
        contentItem: Text {
            objectName: "FindBtnLBL"
            text: Chrome.texts.findShop
            color: Theme.ink
            font.pointSize: Theme.textSize
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
        }
        onClicked: entrance.openList()
    }
    ActionButton {
        objectName: "ReportBtn"
        Layout.fillWidth: true
        Accessible.name: Chrome.texts.reportShop
        contentItem: Text {
            objectName: "AddBtnLBL"
            text: Chrome.texts.reportShop
            color: Theme.ink
            font.pointSize: Theme.textSize
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
        }
        onClicked: entrance.openReport()
    }
}
