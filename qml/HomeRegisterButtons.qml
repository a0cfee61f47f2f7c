import QtQuick
import QtQuick.Layouts
import Parvellan

// The home screen's entries into the shop register: find a shop, report a shop.
RowLayout {
    id: buttons
    spacing: Theme.gap

    // The home screen's language, as the caption of its language button says.
    property bool chinese: true
    function tr(zh, en) { return chinese ? zh : en }

    RegisterEntrance {
        id: entrance
        from: buttons
    }

    ActionButton {
        objectName: "FindBtn"
        Layout.fillWidth: true
        Accessible.name: findCaption.text
        contentItem: Text {
            id: findCaption
            objectName: "FindBtnLBL"
            text: buttons.tr("搜尋黑店", "Find a shop")
            color: Theme.ink
            font.pixelSize: Theme.textSize
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        onClicked: entrance.openList()
    }
    ActionButton {
        objectName: "ReportBtn"
        Layout.fillWidth: true
        Accessible.name: reportCaption.text
        contentItem: Text {
            id: reportCaption
            objectName: "AddBtnLBL"
            text: buttons.tr("報告黑店", "Report a shop")
            color: Theme.ink
            font.pixelSize: Theme.textSize
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        onClicked: entrance.openReport()
    }
}
