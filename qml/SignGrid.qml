import QtQuick
import QtQuick.Layouts
import Parvellan

// The twelve signs of the cycle, as many to a row as fit.
GridLayout {
    id: signGrid
    // The home screen's controller, whose handlers the cards call.
    required property IndexScript script
    readonly property real cardWidth: ratBtn.implicitWidth
    readonly property real available: width
    // As many columns as fit, chosen among 2, 3, 4 and 6 so that every row is full;
    // cards keep their own height, and the panel scrolls when they need more room.
    readonly property int fitting: Math.floor((available + columnSpacing) / (cardWidth + columnSpacing))
    columns: fitting >= 6 ? 6 : fitting >= 4 ? 4 : fitting >= 3 ? 3 : 2
    rowSpacing: Theme.gap
    columnSpacing: Theme.gap
    // From a sign to the one beside or above or below it; false for other keys.
    function moveFocus(from, key) {
        const signs = []
        for (let i = 0; i < children.length; ++i)
            if (children[i].glyph !== undefined)
                signs.push(children[i])
        const at = signs.indexOf(from)
        const step = key === Qt.Key_Left ? -1 : key === Qt.Key_Right ? 1
                   : key === Qt.Key_Up ? -columns : key === Qt.Key_Down ? columns : 0
        if (at < 0 || step === 0)
            return false
        const to = at + step
        if (to >= 0 && to < signs.length)
            signs[to].forceActiveFocus(Qt.TabFocusReason)
        return true
    }
    SignButton { id: ratBtn; objectName: "RatBtn"; glyph: "鼠"; name: "Rat"; Layout.fillWidth: true; onClicked: signGrid.script.onRatBtnClicked() }
    SignButton { objectName: "CowBtn"; glyph: "牛"; name: "Ox"; Layout.fillWidth: true; onClicked: signGrid.script.onCowBtnClicked() }
    SignButton { objectName: "TigerBtn"; glyph: "虎"; name: "Tiger"; Layout.fillWidth: true; onClicked: signGrid.script.onTigerBtnClicked() }
    SignButton { objectName: "RabbitBtn"; glyph: "兔"; name: "Rabbit"; Layout.fillWidth: true; onClicked: signGrid.script.onRabbitBtnClicked() }
    SignButton { objectName: "DragonBtn"; glyph: "龍"; name: "Dragon"; Layout.fillWidth: true; onClicked: signGrid.script.onDragonBtnClicked() }
    SignButton { objectName: "SnakeBtn"; glyph: "蛇"; name: "Snake"; Layout.fillWidth: true; onClicked: signGrid.script.onSnakeBtnClicked() }
    SignButton { objectName: "HorseBtn"; glyph: "馬"; name: "Horse"; Layout.fillWidth: true; onClicked: signGrid.script.onHorseBtnClicked() }
    SignButton { objectName: "SheepBtn"; glyph: "羊"; name: "Sheep"; Layout.fillWidth: true; onClicked: signGrid.script.onSheepBtnClicked() }
    SignButton { objectName: "MonkeyBtn"; glyph: "猴"; name: "Monkey"; Layout.fillWidth: true; onClicked: signGrid.script.onMonkeyBtnClicked() }
    SignButton { objectName: "HenBtn"; glyph: "雞"; name: "Rooster"; Layout.fillWidth: true; onClicked: signGrid.script.onHenBtnClicked() }
    SignButton { objectName: "DogBtn"; glyph: "狗"; name: "Dog"; Layout.fillWidth: true; onClicked: signGrid.script.onDogBtnClicked() }
    SignButton { objectName: "PigBtn"; glyph: "豬"; name: "Pig"; Layout.fillWidth: true; onClicked: signGrid.script.onPigBtnClicked() }
}
