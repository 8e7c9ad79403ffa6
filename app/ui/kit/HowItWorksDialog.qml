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
    title: Texts.helpTitle

    footer: DialogButtonBox {
        Button {
            objectName: "howItWorksClose"
            text: Texts.commonClose
            flat: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
        }
    }

    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    component Block: RowLayout {
        id: block
        property string icon
        property string heading
        property string body
        width: parent ? parent.width : 300
        spacing: 12
        Icon {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            name: block.icon
            color: dialog.Material.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: block.heading
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.label
                font.weight: Font.Medium
            }
            Label {
                Layout.fillWidth: true
                text: block.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.bodySmall
            }
        }
    }
    // qmllint enable unqualified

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
            Block { icon: "folder"; heading: Texts.helpFolderTitle; body: Texts.helpFolderBody }
            Block { icon: "sync"; heading: Texts.helpSyncTitle; body: Texts.helpSyncBody }
            Block { icon: "restart"; heading: Texts.helpSyncResetTitle; body: Texts.helpSyncResetBody }
            Block { icon: "key"; heading: Texts.helpPasswordTitle; body: Texts.helpPasswordBody }
            Block { icon: "delete"; heading: Texts.helpTrashTitle; body: Texts.helpTrashBody }
            Rectangle { width: parent.width; height: 1; color: dialog.Material.dividerColor }
            Label {
                width: parent.width
                topPadding: 8
                bottomPadding: 8
                text: Texts.helpButtonsIntro
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
            }
            Block { objectName: "helpButtonBlock"; icon: "shield"; heading: Texts.floatingButton; body: Texts.helpVpnButtonHint }
            Block { objectName: "helpButtonBlock"; icon: "cloud"; heading: Texts.fsFloatingButtonTooltip; body: Texts.helpRemoteButtonHint }
            Block { objectName: "helpButtonBlock"; icon: "screenshot"; heading: Texts.qsScreenshotButton; body: Texts.screenshotButtonHint }
            Block { objectName: "helpButtonBlock"; icon: "camera"; heading: Texts.qsPhotoButton; body: Texts.photoButtonHint }
            Block { objectName: "helpButtonBlock"; icon: "clipboard"; heading: Texts.notesButton; body: Texts.notesButtonHint }
            Block { objectName: "helpButtonBlock"; icon: "mic"; heading: Texts.voiceButton; body: Texts.voiceButtonHint }
            Block { objectName: "helpButtonBlock"; icon: "note"; heading: Texts.textNoteButton; body: Texts.textNoteButtonHint }
            Label {
                width: parent.width
                topPadding: 4
                text: Texts.helpButtonsFooter
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
            }
        }
    }
}
