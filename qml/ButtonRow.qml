import QtQuick
import QtQuick.Layouts
import Parvellan

// Buttons side by side, sharing the width, while each still has room for about five
// characters of its caption on a line; one above the other on a narrow screen or with large
// text, so that no caption is squeezed into a column of broken lines.
GridLayout {
    columns: width >= 2 * 5 * Theme.lineHeight + columnSpacing ? 2 : 1
    columnSpacing: Theme.gap
    rowSpacing: Theme.gap
}
