// A message that stays on the page until what it reports changes: an icon
// by its tone ("info", "warning", "error"), the text (plain, wrapped) and an
// optional action button. For what a user has to read or act on, where a
// snack bar would be gone too soon.
//   Banner { tone: "error"; text: vm.connectError; visible: text.length > 0
//            actionText: Texts.commonRetry; onActionClicked: vm.connect() }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Pane {
    id: banner
    objectName: "banner"

    property string tone: "info"
    property string text
    property string actionText

    signal actionClicked()

    readonly property color toneColor: tone === "error" ? Theme.error : tone === "warning" ? Theme.warning
                                                                                           : Theme.primaryText
    padding: Theme.spacingM
    Material.elevation: 0
    background: Rectangle {
        radius: Theme.radiusL
        color: banner.tone === "error" ? Theme.errorContainer
             : banner.tone === "warning" ? Theme.warningContainer : Theme.secondaryContainer
        border.width: 1
        border.color: Qt.rgba(banner.toneColor.r, banner.toneColor.g, banner.toneColor.b, 0.4)
    }

    contentItem: RowLayout {
        spacing: Theme.spacingM
        Icon {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            name: banner.tone === "error" ? "error" : banner.tone === "warning" ? "warning" : "info"
            color: banner.toneColor
        }
        Label {
            objectName: "bannerText"
            Layout.fillWidth: true
            text: banner.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: banner.tone === "error" ? Theme.errorContainerText : Theme.foreground
            font.pixelSize: Theme.bodySmall + 1
        }
        Button {
            objectName: "bannerAction"
            visible: banner.actionText.length > 0
            Layout.alignment: Qt.AlignVCenter
            text: banner.actionText
            flat: true
            focusPolicy: Qt.TabFocus
            onClicked: banner.actionClicked()
        }
    }
}
