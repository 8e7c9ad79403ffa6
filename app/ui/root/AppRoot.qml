// The application's root view: the Material theme, the self-heal scope
// around everything shown, and the window's snack bar. Context: `texts`
// (AppTexts), `errorReporter`, `productVersion`.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui

Page {
    id: root
    objectName: "appRootView"

    Material.theme: Material.Light
    Material.accent: Material.Green
    Material.primary: Material.Green

    function showSnackBar(message, action) { snackBar.show(message, action) }

    UiSelfHealScope {
        objectName: "rootSelfHeal"
        anchors.fill: parent
        reporter: errorReporter
        sourceComponent: Component {
            Item {
                Label {
                    objectName: "productLabel"
                    anchors.centerIn: parent
                    text: "Quillon Link " + productVersion
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                }
            }
        }
    }

    SnackBar {
        id: snackBar
        objectName: "appSnackBar"
    }
}
