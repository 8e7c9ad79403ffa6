// The settings screen's paste section: paste as a file and the formats it
// saves pictures and texts in.
//   SettingsPasteSection { viewModel: page.viewModel }
import QtQuick
import QtQuick.Controls
import Quillon.Ui
import Quillon.Settings

Column {
    id: root

    required property SettingsViewModel viewModel

    SectionHeader { objectName: "sectionPaste"; text: Texts.sectionPaste }
    SettingsSwitchRow { objectName: "pasteAsFileRow"; title: Texts.pasteAsFile; subtitle: Texts.pasteAsFileDesc
        setting: root.viewModel.switchNamed("pasteAsFile") }
    SettingsRow {
        objectName: "pasteImageRow"
        title: Texts.pasteImageFmt
        hoverEnabled: false
        ComboBox {
            objectName: "pasteImageFormat"
            width: 110
            textRole: "label"
            valueRole: "value"
            model: [{ label: "JPG", value: "jpg" }, { label: "PNG", value: "png" }]
            currentIndex: root.viewModel.pasteImageFormat === "png" ? 1 : 0
            onActivated: root.viewModel.setPasteFormat("image", currentValue)
        }
    }
    SettingsRow {
        objectName: "pasteTextRow"
        title: Texts.pasteTextFmt
        hoverEnabled: false
        ComboBox {
            objectName: "pasteTextFormat"
            width: 110
            textRole: "label"
            valueRole: "value"
            model: [{ label: "TXT", value: "txt" }, { label: "MD", value: "md" }]
            currentIndex: root.viewModel.pasteTextFormat === "md" ? 1 : 0
            onActivated: root.viewModel.setPasteFormat("text", currentValue)
        }
    }
    Label {
        width: parent.width
        leftPadding: 16
        rightPadding: 16
        bottomPadding: 8
        text: Texts.pasteFormatNote
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.caption
        color: Theme.foregroundMuted
    }
}
