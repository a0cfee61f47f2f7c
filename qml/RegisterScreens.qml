import QtQuick
import Parvellan

// The shop register's screens: the record list and the report form.
Item {
    property bool chinese: true
}
