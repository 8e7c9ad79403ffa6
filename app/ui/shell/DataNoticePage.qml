// The first-run notice that the application does not collect personal
// data, shown instead of the application until it is acknowledged: the
// product's icon, the title and the text centred, and two text buttons,
// MORE (the data-collection page in the browser) and GOT IT (holds the
// focus, so Enter acknowledges). Flexible space 3 : 2 : 3 : 1 around them.
//   DataNoticePage { model: dataNotice }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.Shell

FocusScope {
    id: page
    objectName: "dataNoticePage"

    property var model: null


    readonly property real free: Math.max(0, height - icon.height - title.height - 20 - body.height - buttons.height)

    Column {
        // The text no wider than the reading width; the two buttons stay at
        // its ends, not at the window's corners.
        width: Math.min(parent.width - 64, Theme.readingWidth)
        anchors.horizontalCenter: parent.horizontalCenter

        Item { width: 1; height: page.free * 3 / 9 }
        ShellIcon {
            id: icon
            objectName: "dataNoticeIcon"
            name: "app"
            width: 96
            height: 96
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Item { width: 1; height: page.free * 2 / 9 }
        Label {
            id: title
            objectName: "dataNoticeTitle"
            width: parent.width
            text: Texts.miscDataNoticeTitle
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: Theme.titleLarge
            font.weight: Font.DemiBold
            lineHeight: 1.25
            color: Theme.foreground
        }
        Item { width: 1; height: 20 }
        Label {
            id: body
            objectName: "dataNoticeBody"
            width: parent.width
            text: Texts.miscDataNoticeBody
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: Theme.label
            lineHeight: 1.4
            color: Qt.rgba(Theme.foreground.r, Theme.foreground.g, Theme.foreground.b, 0.7)
        }
        Item { width: 1; height: page.free * 3 / 9 }
        Item {
            id: buttons
            width: parent.width
            height: gotIt.implicitHeight

            Button {
                id: more
                objectName: "dataNoticeMore"
                anchors.left: parent.left
                flat: true
                text: Texts.miscMore
                Material.foreground: Theme.primary
                opacity: 0.7
                font.letterSpacing: 0.5
                // A click leaves the focus on GOT IT, so Enter still
                // acknowledges after a look at the page; Tab reaches it.
                focusPolicy: Qt.TabFocus
                onClicked: if (page.model) page.model.openMore()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
            Button {
                id: gotIt
                objectName: "dataNoticeGotIt"
                anchors.right: parent.right
                flat: true
                focus: true
                text: Texts.miscGotIt
                Material.foreground: Theme.primary
                font.weight: Font.DemiBold
                font.letterSpacing: 0.5
                onClicked: if (page.model) page.model.acknowledge()
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }
        Item { width: 1; height: page.free * 1 / 9 }
    }

    Component.onCompleted: gotIt.forceActiveFocus(Qt.OtherFocusReason)
}
