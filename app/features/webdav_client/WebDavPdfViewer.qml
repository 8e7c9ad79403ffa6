// A remote PDF over the whole window (awaited with showWebDavPdfViewer):
// a spinner while the browser's temporary copy downloads, then the viewer's
// PDF page; Back or Escape closes, and the copy is removed with it.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.FileViewer
import Quillon.WebDavClient

Popup {
    id: root
    objectName: "webDavPdfPopup"

    required property WebDavPdfViewerModel viewModel

    signal answered(var value)
    function answer(value) {
        answered(value)
        close()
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
    Material.theme: Material.Dark

    background: Rectangle { color: Theme.viewerBackground }

    contentItem: Item {
        id: content
        focus: true
        Keys.onEscapePressed: event => {
            event.accepted = true
            root.answer(true)
        }

        Rectangle {
            id: bar
            objectName: "pdfBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: Theme.appBarHeight + Theme.spacingS
            color: Theme.viewerBackground

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: Theme.spacingXs
                anchors.rightMargin: Theme.spacingXs
                spacing: Theme.spacingXs
                ToolButton {
                    objectName: "pdfBack"
                    focusPolicy: Qt.NoFocus
                    Accessible.name: Texts.commonClose
                    ToolTip.visible: hovered
                    ToolTip.text: Texts.commonClose
                    ToolTip.delay: 500
                    onClicked: root.answer(true)
                    contentItem: Item {
                        implicitWidth: 24
                        implicitHeight: 24
                        Icon {
                            anchors.fill: parent
                            name: "back"
                            color: Theme.viewerForeground
                        }
                    }
                }
                Label {
                    objectName: "pdfTitle"
                    Layout.fillWidth: true
                    text: root.viewModel ? root.viewModel.title : ""
                    color: Theme.viewerForeground
                    font.pixelSize: Theme.bodyLarge
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }

        Item {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: bar.bottom
            anchors.bottom: parent.bottom

            BusyIndicator {
                objectName: "pdfDownloading"
                anchors.centerIn: parent
                running: visible
                visible: root.viewModel !== null && root.viewModel.path.length === 0 && !root.viewModel.failed
            }
            Label {
                objectName: "pdfFailed"
                anchors.centerIn: parent
                visible: root.viewModel !== null && root.viewModel.failed
                text: Texts.wcPdfFailed
                color: Theme.viewerForeground
            }
            Loader {
                objectName: "pdfPageLoader"
                anchors.fill: parent
                active: root.viewModel !== null && root.viewModel.path.length > 0
                // Qt 6.4's qmllint does not see this file's ids inside an inline component.
                // qmllint disable unqualified
                sourceComponent: PdfPage { path: root.viewModel ? root.viewModel.path : "" }
            }
        }
    }

    onOpened: content.forceActiveFocus()
}
