// About: the product's name and version, the about text and the five links
// to the maker's site (the first takes the focus); "View licenses" opens the
// components' licences over it, Close closes it.
//   AboutDialog { version: "1.2.3"; onLinkActivated: path => vm.openSite(path) }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

DialogBase {
    id: dialog
    objectName: "aboutDialog"

    property string version
    signal linkActivated(string path)

    preferredWidth: 440
    title: "Quillon Link VPN"

    footer: DialogButtonBox {
        Button {
            objectName: "aboutViewLicenses"
            text: Texts.aboutViewLicenses
            flat: true
            onClicked: licenses.open()
        }
        Button {
            objectName: "aboutClose"
            text: Texts.commonClose
            flat: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
        }
    }

    LicensesDialog { id: licenses }

    ColumnLayout {
        width: parent.width
        spacing: 6
        Label {
            objectName: "aboutVersion"
            text: dialog.version
            textFormat: Text.PlainText
            color: Theme.foregroundMuted
        }
        Label {
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            text: Texts.aboutBody
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        Repeater {
            model: [
                { label: Texts.aboutPrivacy, path: "/app-privacy-policy" },
                { label: Texts.aboutDataCollection, path: "/app-data-collection" },
                { label: Texts.aboutLicenses, path: "/licenses.txt" },
                { label: Texts.aboutTerms, path: "/app-terms-of-service" },
                { label: Texts.aboutOferta, path: "/app-oferta" }
            ]
            // Qt 6.4's qmllint does not see this file's ids inside a nested component.
            // qmllint disable unqualified
            ItemDelegate {
                id: entry
                required property int index
                required property var modelData
                objectName: "aboutLink_" + entry.index
                Layout.fillWidth: true
                focus: entry.index === 0
                text: entry.modelData.label
                Material.foreground: Material.primary
                onClicked: dialog.linkActivated(entry.modelData.path)
                Component.onCompleted: if (entry.index === 0) forceActiveFocus()
            }
            // qmllint enable unqualified
        }
    }
}
