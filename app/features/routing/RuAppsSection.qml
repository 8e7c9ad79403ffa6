// The Russian applications: the title, a button with the list's summary,
// and the sheet it opens (automatic computation, search, programs from
// disk, one tick per program). Closing the sheet re-applies a running
// tunnel (the model's sheetClosed).
//   RuAppsSection { model: controls.ruApps; onMessage: text => snackBar.show(text) }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Tv.Items

Column {
    id: root
    objectName: "ruAppsSection"

    property var model: null
    // The text shade of the domestic accent, readable in both themes.
    readonly property color accent: Theme.domesticText

    signal message(string text)

    function open() {
        if (!root.model) return
        root.model.openSheet()
        sheet.open()
    }
    function tell(text) {
        if (sheet.opened) sheetSnack.show(text)
        else root.message(text)
    }

    width: parent ? Math.min(parent.width, 360) : 360
    spacing: 6

    Connections {
        target: root.model
        function onMessageRequested(key) { root.tell(texts[key]) }
        function onFoundAppsMessage(count) { root.tell(texts.routingFoundRussianApps(count)) }
    }

    Label {
        width: parent.width
        text: texts.routingRussianApps
        textFormat: Text.PlainText
        font.weight: Font.Bold
        color: root.accent
    }
    Button {
        id: tile
        objectName: "ruAppsButton"
        width: parent.width
        flat: true
        onClicked: root.open()
        background: Rectangle {
            implicitHeight: 40
            radius: 20
            color: "transparent"
            border.width: 1
            border.color: root.accent
        }
        contentItem: RowLayout {
            spacing: 8
            Icon { name: "globeSearch"; color: root.accent; implicitWidth: 18; implicitHeight: 18 }
            Label {
                objectName: "ruAppsSummary"
                Layout.fillWidth: true
                text: root.model ? (root.model.summaryKey.length > 0 ? texts[root.model.summaryKey] : root.model.summaryText) : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: root.accent
            }
            Icon { name: "chevronDown"; color: root.accent; implicitWidth: 18; implicitHeight: 18 }
        }
    }

    BottomSheet {
        id: sheet
        objectName: "ruAppsSheet"
        title: texts.routingRussianApps
        height: parent ? parent.height * 0.75 : 540
        onOpened: Qt.callLater(function() { computeButton.forceActiveFocus() })
        onClosed: if (root.model) root.model.sheetClosed()

        Item {
            width: parent.width
            height: sheet.height - 64

            ColumnLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.bottomMargin: 8
                spacing: 8

                Label {
                    objectName: "ruAppsExplanation"
                    Layout.fillWidth: true
                    text: root.model ? texts[root.model.explanationKey] : ""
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
                            text: root.model !== null && root.model.busy ? texts.routingComputing : texts.routingComputeAuto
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
                    placeholderText: texts.routingSearchApp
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
                        border.color: sheet.Material.hintTextColor
                    }
                    contentItem: RowLayout {
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        Icon { name: "folder"; color: sheet.Material.foreground; implicitWidth: 18; implicitHeight: 18 }
                        Label { text: texts.miscAddFromComputer; textFormat: Text.PlainText }
                        Item { Layout.fillWidth: true }
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    BusyIndicator {
                        objectName: "ruAppsLoading"
                        anchors.centerIn: parent
                        visible: root.model !== null && root.model.listState === "loading"
                        running: visible
                    }
                    Label {
                        objectName: "ruAppsEmpty"
                        anchors.centerIn: parent
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        visible: root.model !== null && root.model.listState !== "loading" && apps.count === 0
                        text: root.model !== null && root.model.listState === "failed" ? texts.routingFailedGetList : texts.miscNothingFound
                        textFormat: Text.PlainText
                        color: Theme.foregroundMuted
                    }
                    ListView {
                        id: apps
                        objectName: "ruAppsList"
                        anchors.fill: parent
                        clip: true
                        visible: root.model !== null && root.model.listState !== "loading"
                        model: root.model && root.model.listState !== "failed" ? root.model.rows : []
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar { }
                        delegate: ItemDelegate {
                            objectName: "ruAppRow_" + modelData.packageName
                            width: ListView.view.width
                            leftPadding: 4
                            onClicked: root.model.toggle(modelData.packageName, modelData.ticked)
                            contentItem: RowLayout {
                                spacing: 8
                                CheckBox {
                                    objectName: "ruAppTick_" + modelData.packageName
                                    checked: modelData.ticked
                                    // The row decides; the box shows the stored list.
                                    checkable: false
                                    focusPolicy: Qt.NoFocus
                                    onClicked: root.model.toggle(modelData.packageName, modelData.ticked)
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0
                                    Label {
                                        Layout.fillWidth: true
                                        text: modelData.appName
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        text: modelData.packageName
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
                }
            }

            SnackBar {
                id: sheetSnack
                objectName: "ruAppsSnackBar"
            }
        }
    }
}
