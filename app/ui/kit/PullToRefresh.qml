// Pull-to-refresh for a list or any Flickable: pulling the content down past
// `threshold` and letting go emits `refresh()`; the indicator spins while
// `refreshing` is true. Put it inside the Flickable's parent, over it:
//   ListView {
//       id: list; anchors.fill: parent; model: vm.servers
//       PullToRefresh { flickable: list; refreshing: vm.loading; onRefresh: vm.reload() }
//   }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

Item {
    id: root
    objectName: "pullToRefresh"

    property Flickable flickable
    property bool refreshing: false
    property real threshold: 72
    // How far the content is pulled past its top.
    readonly property real pull: flickable ? Math.max(0, -flickable.verticalOvershoot) : 0
    readonly property bool armed: pull >= threshold

    signal refresh()

    parent: flickable ? flickable.parent : null
    x: flickable ? flickable.x : 0
    y: flickable ? flickable.y : 0
    width: flickable ? flickable.width : 0
    height: flickable ? flickable.height : 0
    z: 10

    Connections {
        target: root.flickable
        function onDraggingChanged() {
            if (!root.flickable.dragging && root.armed && !root.refreshing)
                root.refresh()
        }
    }

    Rectangle {
        id: disc
        objectName: "pullIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        width: 40
        height: 40
        radius: 20
        color: root.Material.dialogColor
        border.color: root.Material.frameColor
        y: root.refreshing ? 16 : Math.min(root.pull, root.threshold) - height
        visible: root.refreshing || root.pull > 0
        opacity: root.refreshing ? 1 : Math.min(1, root.pull / root.threshold)

        BusyIndicator {
            objectName: "pullBusy"
            anchors.centerIn: parent
            width: 32
            height: 32
            running: root.refreshing
            visible: root.refreshing
        }
        Label {
            anchors.centerIn: parent
            visible: !root.refreshing
            text: "\u21BB"
            font.pixelSize: 20
            color: root.armed ? root.Material.accent : root.Material.hintTextColor
            rotation: 360 * Math.min(1, root.pull / root.threshold)
        }
    }
}
