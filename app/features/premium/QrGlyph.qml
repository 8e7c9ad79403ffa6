// A small mark that stands for a QR code: three finder squares and a few
// modules.
import QtQuick

Item {
    id: root
    property color color: "black"
    implicitWidth: 18
    implicitHeight: 18

    Repeater {
        model: [[0, 0], [11, 0], [0, 11]]
        // Qt 6.4's qmllint does not see this file's ids inside a nested component.
        // qmllint disable unqualified
        Rectangle {
            id: entry
            required property var modelData
            x: entry.modelData[0]
            y: entry.modelData[1]
            width: 7
            height: 7
            color: "transparent"
            border.color: root.color
            border.width: 2
            Rectangle { anchors.centerIn: parent; width: 3; height: 3; color: root.color }
        }
        // qmllint enable unqualified
    }
    Rectangle { x: 11; y: 11; width: 3; height: 3; color: root.color }
    Rectangle { x: 15; y: 15; width: 3; height: 3; color: root.color }
    Rectangle { x: 15; y: 11; width: 3; height: 3; color: root.color }
}
