// A full-window viewer paging through files (ViewerPagerModel): a black
// bar with back, the current name, the "3/10" counter, share and delete;
// pages that snap one at a time, a tap toggling the arrows at the sides,
// Left/Right (no key repeats), Escape to close, Delete or F8 to ask before
// deleting. `page` is the pages' delegate: it gets the path as `modelData`
// and its `index`, and sizes itself to `ListView.view`. The owner does the
// sharing and deleting (`shareRequested`, `deleteConfirmed`) and closes
// the viewer on `closeRequested`. A tap on a page toggles the arrows: the
// page calls `pager.toggleArrows()` (ZoomableView's `tapped`, a press area
// under its content), as the list takes presses that reach it to flick.
//   ViewerPager {
//       anchors.fill: parent
//       pager: viewer.pager
//       page: Component { Label { required property string modelData; required property int index
//                                 width: ListView.view.width; height: ListView.view.height; text: modelData } }
//       onShareRequested: path => viewer.share(path)
//       onDeleteConfirmed: path => viewer.deleteFile(path)
//       onCloseRequested: viewer.close()
//   }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui

Rectangle {
    id: root
    objectName: "viewerPager"

    required property ViewerPagerModel pager
    property Component page
    // While two fingers zoom a picture, swiping between pages is off.
    property bool pagingLocked: false
    // Off where there is nothing local to share (a remote gallery).
    property bool shareShown: true
    readonly property int currentIndex: list.currentIndex

    signal shareRequested(string path)
    signal deleteConfirmed(string path)
    signal closeRequested()

    color: Theme.viewerBackground
    focus: true
    Material.theme: Material.Dark

    // A step of -1 or +1, animated; nothing past either end.
    function go(step) {
        const target = pager.stepTarget(step)
        if (target >= 0) list.currentIndex = target
    }

    // A question of its own each time: one popup opened again while it
    // still closes may stay shut.
    function askDelete() {
        if (pager.count === 0) return
        const dialog = deleteQuestion.createObject(root, {
            path: pager.currentPath,
            text: Texts.serversDeleteConfirm(pager.currentName)
        })
        dialog.closed.connect(() => {
            dialog.destroy()
            root.forceActiveFocus()
        })
        dialog.open()
    }

    Keys.onPressed: event => {
        if (event.isAutoRepeat) return
        switch (event.key) {
        case Qt.Key_Left: root.go(-1); break
        case Qt.Key_Right: root.go(1); break
        case Qt.Key_Escape: root.closeRequested(); break
        case Qt.Key_Delete:
        case Qt.Key_F8: root.askDelete(); break
        default: return
        }
        event.accepted = true
    }

    Component.onCompleted: forceActiveFocus()

    Connections {
        target: root.pager
        // After a deletion: stand on the page the model kept, at once.
        function onJumpRequested(index) {
            list.positionViewAtIndex(index, ListView.Beginning)
            list.currentIndex = index
        }
    }

    Rectangle {
        id: bar
        objectName: "viewerBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: Theme.appBarHeight + Theme.spacingS
        color: Theme.viewerBackground
        z: 2

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingXs
            anchors.rightMargin: Theme.spacingXs
            spacing: Theme.spacingXs

            component BarButton: ToolButton {
                id: button
                property string iconName
                property string tip
                focusPolicy: Qt.NoFocus
                ToolTip.visible: hovered && tip.length > 0
                ToolTip.text: tip
                ToolTip.delay: 500
                Accessible.name: tip
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    Icon {
                        anchors.fill: parent
                        name: button.iconName
                        color: Theme.viewerForeground
                        opacity: button.enabled ? 1 : 0.38
                    }
                }
            }

            BarButton {
                objectName: "viewerBack"
                iconName: "back"
                tip: Texts.commonClose
                onClicked: root.closeRequested()
            }
            Label {
                objectName: "viewerTitle"
                Layout.fillWidth: true
                text: root.pager.currentName
                color: Theme.viewerForeground
                font.pixelSize: Theme.bodyLarge
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                objectName: "viewerCounter"
                visible: text.length > 0
                text: root.pager.counterText
                color: Theme.viewerDimForeground
                font.pixelSize: Theme.label
                Layout.rightMargin: Theme.spacingS
            }
            BarButton {
                objectName: "viewerShare"
                visible: root.shareShown
                iconName: "share"
                tip: Texts.fbShare
                enabled: root.pager.count > 0
                onClicked: root.shareRequested(root.pager.currentPath)
            }
            BarButton {
                objectName: "viewerDelete"
                iconName: "delete"
                tip: Texts.commonDelete
                enabled: root.pager.count > 0
                onClicked: root.askDelete()
            }
        }
    }

    Item {
        id: area
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom

        ListView {
            id: list
            objectName: "viewerPages"
            anchors.fill: parent
            clip: true
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            highlightMoveDuration: 250
            highlightMoveVelocity: -1
            boundsBehavior: Flickable.StopAtBounds
            interactive: !root.pagingLocked && count > 1
            // Pages are built as they come into view and dropped after;
            // the neighbours' pictures are decoded ahead below.
            cacheBuffer: 0
            reuseItems: false
            model: root.pager.files
            delegate: root.page
            currentIndex: root.pager.index
            onCurrentIndexChanged: root.pager.index = currentIndex
            Component.onCompleted: positionViewAtIndex(root.pager.index, ListView.Beginning)
        }
    }

    // The neighbouring pictures, decoded into the image cache ahead of
    // their pages (errors ignored).
    Repeater {
        model: root.pager.lookAheadUrls
        delegate: Image {
            required property url modelData
            visible: false
            asynchronous: true
            autoTransform: true
            source: modelData
        }
    }

    component Arrow: RoundButton {
        id: arrow
        property string iconName
        width: 56
        height: 56
        focusPolicy: Qt.NoFocus
        Material.background: Theme.viewerArrowCircle
        Material.elevation: 0
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                width: 34
                height: 34
                name: arrow.iconName
                color: Theme.viewerForeground
            }
        }
    }

    Arrow {
        objectName: "viewerLeftArrow"
        iconName: "chevronLeft"
        visible: root.pager.leftArrow
        anchors.left: parent.left
        anchors.leftMargin: Theme.spacingS
        anchors.verticalCenter: area.verticalCenter
        onClicked: root.go(-1)
    }

    Arrow {
        objectName: "viewerRightArrow"
        iconName: "chevronRight"
        visible: root.pager.rightArrow
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingS
        anchors.verticalCenter: area.verticalCenter
        onClicked: root.go(1)
    }

    Component {
        id: deleteQuestion
        ModalDialog {
            objectName: "viewerDeleteDialog"
            property string path
            cancelText: Texts.commonCancel
            confirmText: Texts.commonDelete
            destructive: true
            onAnswered: value => {
                if (value === true) root.deleteConfirmed(path)
            }
        }
    }
}
