// The folder browser's add sheet: the seven ways of putting something new
// into the folder shown, each an icon and a text; a tap closes the sheet
// with the entry's key, which the page hands to the capture actions.
//   FolderAddSheet { id: addSheet; onAnswered: key => vm.captureSheet.choose(key) }
//   ... addSheet.open()
import QtQuick
import Quillon.Ui

BottomSheet {
    id: sheet
    objectName: "fbAddSheet"

    // Key, icon and text, in the order shown.
    readonly property var items: [
        { key: "newfolder", icon: "folder", text: Texts.fbNewFolder },
        { key: "file", icon: "file", text: Texts.fbAddFiles },
        { key: "paste", icon: "clipboard", text: Texts.wcPaste },
        { key: "photo", icon: "camera", text: Texts.cameraTitle },
        { key: "urllink", icon: "link", text: Texts.wcCreateUrlLink },
        { key: "textnote", icon: "note", text: Texts.fbTextNote },
        { key: "voice", icon: "mic", text: Texts.wcVoiceRecord }
    ]

    Column {
        width: parent ? parent.width : 0
        Repeater {
            model: sheet.items
            // Qt 6.4's qmllint does not see this file's ids inside a delegate.
            // qmllint disable unqualified
            ListRow {
                id: entry
                required property var modelData
                objectName: "fbAdd_" + modelData.key
                title: modelData.text
                leading: Icon { name: entry.modelData.icon; color: Theme.foreground }
                onClicked: sheet.answer(entry.modelData.key)
            }
            // qmllint enable unqualified
        }
    }
}
