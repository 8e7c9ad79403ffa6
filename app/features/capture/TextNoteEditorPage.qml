// The text-note editor over the whole window: the app bar (Back, the
// title, the save check enabled once the note holds more than blanks),
// the file-name field and the note filling the rest, focused at once.
// Saving answers the view-model's note; leaving answers nothing, after a
// question when something was typed. It never closes by itself: Escape
// and Back leave the same way.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Capture

Popup {
    id: root
    objectName: "textNoteEditor"

    required property TextNoteEditorModel viewModel

    signal answered(var value)
    function answer(value) {
        answered(value)
        close()
    }
    function leave() {
        if (root.viewModel.leavesWithoutAsking())
            root.answer(undefined)
        else
            discard.open()
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 400
    height: parent ? parent.height : 600
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary

    background: Rectangle { color: Theme.surface }

    contentItem: ColumnLayout {
        spacing: 0
        Keys.onEscapePressed: root.leave()
        AppBar {
            Layout.fillWidth: true
            title: Texts.fbTextNote
            titleObjectName: "textNoteTitle"
            backObjectName: "textNoteBack"
            canGoBack: true
            reserveAccountButton: false
            onBack: root.leave()
            AppBarAction {
                objectName: "textNoteSave"
                iconName: "check"
                tip: Texts.premiumSave
                enabled: root.viewModel.canSave
                onClicked: root.answer(root.viewModel.note())
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumWidth: Theme.readingWidth
            Layout.alignment: Qt.AlignHCenter
            Layout.margins: Theme.spacingL
            spacing: Theme.spacingM
            Label {
                Layout.fillWidth: true
                text: Texts.fbTextNoteFileName
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: root.Material.accent
            }
            TextField {
                id: nameField
                objectName: "textNoteFileName"
                Layout.fillWidth: true
                text: root.viewModel.fileName
                onTextChanged: root.viewModel.fileName = text
                Keys.onEscapePressed: root.leave()
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                TextArea {
                    id: noteField
                    objectName: "textNoteText"
                    placeholderText: Texts.fbTextNoteHint
                    wrapMode: TextEdit.Wrap
                    text: root.viewModel.text
                    onTextChanged: root.viewModel.text = text
                    Keys.onEscapePressed: root.leave()
                }
            }
        }
    }

    ModalDialog {
        id: discard
        objectName: "textNoteDiscard"
        text: Texts.fbTextNoteDiscard
        cancelText: Texts.commonCancel
        confirmText: Texts.commonOk
        onAnswered: value => { if (value) root.answer(undefined) }
    }

    onOpened: noteField.forceActiveFocus()
}
