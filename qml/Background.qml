import QtQuick
import Parvellan

// The background object: active at launch, under every screen.
Item {
    objectName: "Background"
}
