// "How it works": the shared folder, sync, the folder password, the trash
// and every floating button, each block a symbol beside a title over its
// text (the hints keep their line breaks). Its one button closes it.
//   HowItWorksDialog { id: help } ... help.open()
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

DialogBase {
    id: dialog
    objectName: "howItWorksDialog"

    preferredWidth: 520
    height: Math.min(parent ? parent.height - 48 : 600, 720)
    title: texts.helpTitle

    footer: DialogButtonBox {
        Button {
            objectName: "howItWorksClose"
            text: texts.commonClose
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    component Block: RowLayout {
        property string icon
        property string heading
        property string body
        width: parent ? parent.width : 300
        spacing: 12
        Icon {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            name: parent.icon
            color: dialog.Material.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: parent.parent.heading
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.label
                font.weight: Font.Medium
            }
            Label {
                Layout.fillWidth: true
                text: parent.parent.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.bodySmall
            }
        }
    }

    Flickable {
        objectName: "howItWorksContent"
        anchors.fill: parent
        contentHeight: blocks.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }
        Column {
            id: blocks
            width: parent.width - 12
            spacing: 0
            Block { icon: "folder"; heading: texts.helpFolderTitle; body: texts.helpFolderBody }
            Block { icon: "sync"; heading: texts.helpSyncTitle; body: texts.helpSyncBody }
            Block { icon: "restart"; heading: texts.helpSyncResetTitle; body: texts.helpSyncResetBody }
            Block { icon: "key"; heading: texts.helpPasswordTitle; body: texts.helpPasswordBody }
            Block { icon: "delete"; heading: texts.helpTrashTitle; body: texts.helpTrashBody }
            Rectangle { width: parent.width; height: 1; color: dialog.Material.dividerColor }
            Label {
                width: parent.width
                topPadding: 8
                bottomPadding: 8
                text: texts.helpButtonsIntro
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
            }
            Block { objectName: "helpButtonBlock"; icon: "shield"; heading: texts.floatingButton; body: texts.helpVpnButtonHint }
            Block { objectName: "helpButtonBlock"; icon: "cloud"; heading: texts.fsFloatingButtonTooltip; body: texts.helpRemoteButtonHint }
            Block { objectName: "helpButtonBlock"; icon: "screenshot"; heading: texts.qsScreenshotButton; body: texts.screenshotButtonHint }
            Block { objectName: "helpButtonBlock"; icon: "camera"; heading: texts.qsPhotoButton; body: texts.photoButtonHint }
            Block { objectName: "helpButtonBlock"; icon: "clipboard"; heading: texts.notesButton; body: texts.notesButtonHint }
            Block { objectName: "helpButtonBlock"; icon: "mic"; heading: texts.voiceButton; body: texts.voiceButtonHint }
            Block { objectName: "helpButtonBlock"; icon: "note"; heading: texts.textNoteButton; body: texts.textNoteButtonHint }
            Label {
                width: parent.width
                topPadding: 4
                text: texts.helpButtonsFooter
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
            }
        }
    }
}
