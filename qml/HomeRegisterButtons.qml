import QtQuick
import Parvellan

// The home screen's entries into the shop register.
Item {
    implicitHeight: 0
}
