// The licences of the components the application is built from, one row
// each (the component and its licence); its one button closes it.
//   LicensesDialog { id: licenses } ... licenses.open()
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

DialogBase {
    id: dialog
    objectName: "licensesDialog"

    preferredWidth: 440
    title: Texts.aboutLicenses

    footer: DialogButtonBox {
        Button {
            objectName: "licensesClose"
            text: Texts.commonClose
            flat: true
            // Qt 6.4's qmllint does not see DialogButtonBox's role enumeration.
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 4
        Repeater {
            // Names and licence identifiers, the same in every language.
            model: [
                { name: "Qt", licence: "LGPL-3.0-only" },
                { name: "GStreamer", licence: "LGPL-2.1-or-later" },
                { name: "libnice", licence: "LGPL-2.1-only OR MPL-1.1" },
                { name: "OpenSSL", licence: "Apache-2.0" },
                { name: "Boost", licence: "BSL-1.0" },
                { name: "QCoro", licence: "MIT" },
                { name: "QtKeychain", licence: "BSD-3-Clause" },
                { name: "nlohmann/json", licence: "MIT" },
                { name: "libqrencode", licence: "LGPL-2.1-or-later" }
            ]
            RowLayout {
                id: entry
                required property int index
                required property var modelData
                objectName: "licence_" + entry.index
                Layout.fillWidth: true
                spacing: Theme.spacingM
                Label {
                    Layout.fillWidth: true
                    text: entry.modelData.name
                    textFormat: Text.PlainText
                }
                Label {
                    text: entry.modelData.licence
                    textFormat: Text.PlainText
                    color: Theme.foregroundMuted
                }
            }
        }
    }
}
