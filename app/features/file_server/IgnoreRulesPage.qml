// The ignore-rules editor ("/ignore-rules"): a spinner until the rules are
// read, the hint to choose a folder first when the account has none, else
// the hint, a warning when the file there could not be read as text, and
// the editor filling the page (tabs never reach it), with Save floating
// over its lower end.
//   IgnoreRulesPage { viewModel: ignoreRulesModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.FileServer

Page {
    id: page
    objectName: "ignoreRulesPage"

    required property IgnoreRulesModel viewModel

    background: null
    // As the root gives it, also where the page is shown on its own.
    Material.accent: Theme.primary

    Component.onCompleted: viewModel.attach(page)

    header: AppBar {
        title: Texts.fsIgnoreRules
        canGoBack: true
        onBack: Navigator.pop()
    }

    BusyIndicator {
        objectName: "ignoreRulesLoading"
        anchors.centerIn: parent
        visible: !page.viewModel.loaded
        running: visible
    }

    Label {
        objectName: "ignoreRulesNoFolder"
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.spacingXl, Theme.formWidth)
        visible: page.viewModel.loaded && !page.viewModel.hasRoot
        text: Texts.fsIgnoreRulesNoFolder
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacingL
        anchors.bottomMargin: 88
        visible: page.viewModel.loaded && page.viewModel.hasRoot
        spacing: Theme.spacingS

        Label {
            objectName: "ignoreRulesHint"
            Layout.fillWidth: true
            text: Texts.fsIgnoreRulesHint
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Theme.foregroundMuted
        }
        Banner {
            objectName: "ignoreRulesUnreadable"
            Layout.fillWidth: true
            visible: page.viewModel.unreadable
            tone: "warning"
            text: Texts.fsIgnoreRulesUnreadable
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextArea {
                id: editor
                objectName: "ignoreRulesEditor"
                text: page.viewModel.loadedText
                placeholderText: Texts.fsIgnoreRulesPlaceholder
                font.family: "monospace"
                font.pixelSize: Theme.bodySmall
                wrapMode: TextEdit.NoWrap
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhMultiLine
                selectByMouse: true
                onTextChanged: {
                    if (text.indexOf("\t") < 0) return
                    const at = cursorPosition
                    const before = text.length
                    text = page.viewModel.cleaned(text)
                    cursorPosition = Math.max(0, Math.min(text.length, at - (before - text.length)))
                }
            }
        }
    }

    RoundButton {
        objectName: "ignoreRulesSave"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spacingL
        visible: page.viewModel.loaded && page.viewModel.hasRoot
        enabled: !page.viewModel.saving
        highlighted: true
        radius: Theme.radiusL
        leftPadding: Theme.spacingL
        rightPadding: Theme.spacingL
        contentItem: RowLayout {
            spacing: Theme.spacingS
            BusyIndicator {
                objectName: "ignoreRulesSaving"
                visible: page.viewModel.saving
                running: visible
                padding: 0
                implicitWidth: 20
                implicitHeight: 20
                Material.accent: Theme.textOnPrimary
            }
            Icon {
                visible: !page.viewModel.saving
                name: "download"
                color: Theme.textOnPrimary
                implicitWidth: 20
                implicitHeight: 20
            }
            Label { text: Texts.premiumSave; textFormat: Text.PlainText; color: Theme.textOnPrimary }
        }
        onClicked: page.viewModel.save(editor.text)
    }

    ScreenOutlet {
        objectName: "ignoreRulesSnackBar"
        channel: page.viewModel.screen
    }
}
