// The Russian applications: the title, a button with the list's summary,
// and the sheet it opens (automatic computation, search, programs from
// disk, one tick per program), on the frame the Russian lists share.
// Closing the sheet re-applies a running tunnel (the model's sheetClosed).
//   RuAppsSection { model: controls.ruApps; onMessage: text => snackBar.show(text) }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Tv

RuListSection {
    id: root

    name: "ruApps"
    title: Texts.routingRussianApps
    icon: "globeSearch"
    firstFocus: computeButton
    rows: root.model && root.model.listState !== "failed" ? root.model.rows : []
    loading: root.model !== null && root.model.listState === "loading"
    listShown: root.model !== null && root.model.listState !== "loading"
    emptyShown: root.model !== null && root.model.listState !== "loading" && root.count === 0
    emptyText: root.model !== null && root.model.listState === "failed" ? Texts.routingFailedGetList : Texts.miscNothingFound
    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    rowDelegate: Component {
        ItemDelegate {
            id: entry
            required property var modelData
            objectName: "ruAppRow_" + entry.modelData.packageName
            width: ListView.view.width
            leftPadding: 4
            onClicked: root.model.toggle(entry.modelData.packageName, entry.modelData.ticked)
            contentItem: RowLayout {
                spacing: 8
                CheckBox {
                    objectName: "ruAppTick_" + entry.modelData.packageName
                    checked: entry.modelData.ticked
                    // The row decides; the box shows the stored list.
                    checkable: false
                    focusPolicy: Qt.NoFocus
                    onClicked: root.model.toggle(entry.modelData.packageName, entry.modelData.ticked)
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: entry.modelData.appName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                    }
                    Label {
                        Layout.fillWidth: true
                        text: entry.modelData.packageName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Theme.caption
                        color: Theme.foregroundMuted
                    }
                }
            }
        }
    }
    // qmllint enable unqualified

    Connections {
        target: root.model
        function onFoundAppsMessage(count) { root.tell(Texts.routingFoundRussianApps(count)) }
    }

    Label {
        objectName: "ruAppsExplanation"
        Layout.fillWidth: true
        text: root.model ? Texts[root.model.explanationKey] : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.bodySmall
        color: Theme.foregroundMuted
    }
    Button {
        id: computeButton
        objectName: "ruAppsCompute"
        Layout.fillWidth: true
        enabled: root.model !== null && !root.model.busy
        flat: true
        onClicked: root.model.recompute()
        // A tonal button: a tint of the accent, a ring while focused.
        background: Rectangle {
            implicitHeight: 40
            radius: 20
            color: Qt.rgba(root.accent.r, root.accent.g, root.accent.b, computeButton.down ? 0.28 : 0.16)
            border.width: computeButton.visualFocus ? 2 : 0
            border.color: root.accent
        }
        contentItem: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            BusyIndicator {
                visible: root.model !== null && root.model.busy
                running: visible
                implicitWidth: 20
                implicitHeight: 20
            }
            Icon {
                visible: !(root.model !== null && root.model.busy)
                name: "wand"
                color: root.accent
                implicitWidth: 18
                implicitHeight: 18
            }
            Label {
                objectName: "ruAppsComputeLabel"
                text: root.model !== null && root.model.busy ? Texts.routingComputing : Texts.routingComputeAuto
                textFormat: Text.PlainText
                color: root.accent
            }
            Item { Layout.fillWidth: true }
        }
    }
    TextField {
        id: search
        objectName: "ruAppsSearch"
        Layout.fillWidth: true
        placeholderText: Texts.routingSearchApp
        text: ""
        onTextChanged: if (root.model) root.model.query = text
        Keys.onPressed: event => event.accepted = TvFocus.arrowFocusNav(search, event.key)
        Connections {
            target: root.model
            function onSheetOpenChanged() { if (root.model.sheetOpen) search.text = "" }
        }
    }
    Button {
        objectName: "ruAppsAddFromDisk"
        Layout.fillWidth: true
        flat: true
        onClicked: root.model.pickFromDisk()
        background: Rectangle {
            implicitHeight: 40
            radius: 20
            color: "transparent"
            border.width: 1
            border.color: root.sheet.Material.hintTextColor
        }
        contentItem: RowLayout {
            spacing: 8
            Item { Layout.fillWidth: true }
            Icon { name: "folder"; color: root.sheet.Material.foreground; implicitWidth: 18; implicitHeight: 18 }
            Label { text: Texts.miscAddFromComputer; textFormat: Text.PlainText }
            Item { Layout.fillWidth: true }
        }
    }
}
