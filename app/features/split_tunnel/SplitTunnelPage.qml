// The split-tunnel screen ("/split-tunneling"): the on/off card under the
// title, then either the "off" explanation or the two mode cards, the chosen
// programs and the button that opens the program picker. Everything shown
// comes from the view-model, which changes the stored settings only through
// the split-tunnel holder.
//   SplitTunnelPage { viewModel: splitTunnelModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.SplitTunnel

Page {
    id: page
    objectName: "splitTunnelPage"

    required property SplitTunnelModel viewModel
    readonly property bool splitOn: viewModel.enabled
    readonly property var packageList: viewModel.packages

    background: null

    function tint(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha) }

    header: Column {
        width: page.width
        spacing: 0

        AppBar {
            width: parent.width
            title: texts.miscSplitTunnelTitle
            canGoBack: Navigator.canGoBack
            onBack: Navigator.pop()
        }

        // The on/off card.
        Pane {
            id: toggleCard
            objectName: "splitToggleCard"
            // The reading width on wide windows, centred.
            width: Math.min(parent.width - 24, Theme.readingWidth)
            x: Math.round((parent.width - width) / 2)
            padding: 12
            Material.elevation: 0
            background: Rectangle {
                radius: 14
                color: page.splitOn ? page.tint(page.Material.primary, 0.12) : page.tint(page.Material.foreground, 0.05)
                border.width: 1
                border.color: page.splitOn ? page.tint(page.Material.primary, 0.35) : page.Material.dividerColor
            }
            RowLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 12
                Icon {
                    name: page.splitOn ? "split" : "blocked"
                    color: page.splitOn ? page.Material.primary : page.Material.hintTextColor
                    implicitWidth: 28
                    implicitHeight: 28
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: texts.miscSplitTunnelTitle
                        textFormat: Text.PlainText
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "splitToggleSubtitle"
                        Layout.fillWidth: true
                        text: page.splitOn ? texts.miscSplitTunnelActiveApps(page.packageList.length)
                                           : texts.miscSplitTunnelDisabled
                        textFormat: Text.PlainText
                        color: page.splitOn ? page.Material.primary : page.Material.hintTextColor
                        font.pixelSize: Theme.bodySmall
                        elide: Text.ElideRight
                    }
                }
                Switch {
                    id: enableSwitch
                    objectName: "splitEnableSwitch"
                    checked: page.splitOn
                    focus: true
                    onToggled: page.viewModel.setEnabled(checked)
                    Component.onCompleted: forceActiveFocus()
                }
            }
        }
    }

    // ---- Off ----
    ColumnLayout {
        objectName: "splitDisabledState"
        visible: !page.splitOn
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 380)
        spacing: 14

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 104
            implicitHeight: 104
            radius: 52
            color: page.tint(page.Material.foreground, 0.06)
            Icon {
                anchors.centerIn: parent
                width: 56
                height: 56
                name: "split"
                color: Theme.foregroundMuted
                strokeWidth: 1.6
            }
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: texts.miscSplitTunnelOffTitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.title
            font.weight: Font.Medium
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: texts.miscSplitTunnelOffDesc
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.foregroundMuted
        }
        Button {
            objectName: "splitEnableButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            highlighted: true
            leftPadding: 20
            rightPadding: 24
            onClicked: page.viewModel.setEnabled(true)
            contentItem: Row {
                spacing: 8
                Icon { name: "power"; color: Theme.textOnPrimary; width: 20; height: 20; anchors.verticalCenter: parent.verticalCenter }
                Label {
                    text: texts.miscEnable
                    textFormat: Text.PlainText
                    color: Theme.textOnPrimary
                    font.weight: Font.Medium
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 10
            horizontalAlignment: Text.AlignHCenter
            text: texts.miscSplitTunnelSimpleNote
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.caption
            color: Theme.foregroundMuted
        }
    }

    // ---- On ----
    ColumnLayout {
        objectName: "splitEnabledBody"
        visible: page.splitOn
        // The reading width on wide windows, centred.
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.margins: 12
        width: Math.min(parent.width - 24, Theme.readingWidth)
        spacing: 10

        RowLayout {
            id: modeRow
            Layout.fillWidth: true
            spacing: 10
            readonly property real cardHeight: Math.max(excludeCard.implicitHeight, includeCard.implicitHeight)
            ModeCard {
                id: excludeCard
                objectName: "modeCard_exclude"
                mode: "exclude"
                glyph: "minusCircle"
                title: texts.miscModeExcludeTitle
                description: texts.miscModeExcludeDesc
            }
            ModeCard {
                id: includeCard
                objectName: "modeCard_include"
                mode: "include"
                glyph: "plusCircle"
                title: texts.miscModeIncludeTitle
                description: texts.miscModeIncludeDesc
            }
        }

        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: page.Material.dividerColor }

        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "splitAppsCount"
                Layout.fillWidth: true
                text: texts.miscAppsCount(page.packageList.length)
                textFormat: Text.PlainText
                font.weight: Font.Medium
            }
            Button {
                objectName: "splitClearButton"
                visible: page.packageList.length > 0
                flat: true
                onClicked: page.viewModel.clear()
                contentItem: Row {
                    spacing: 6
                    Icon { name: "clearAll"; color: page.Material.accent; width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter }
                    Label { text: texts.miscClear; textFormat: Text.PlainText; color: page.Material.accent; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: chosenList
                objectName: "splitSelectedList"
                anchors.fill: parent
                visible: page.packageList.length > 0
                clip: true
                model: page.packageList
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { }
                delegate: ItemDelegate {
                    objectName: "splitApp_" + modelData
                    width: ListView.view.width
                    height: 56
                    leftPadding: 4
                    rightPadding: 0
                    contentItem: RowLayout {
                        spacing: 12
                        AppIcon { packageName: modelData; viewModel: page.viewModel }
                        Label {
                            Layout.fillWidth: true
                            text: modelData
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                        ToolButton {
                            objectName: "splitRemove_" + modelData
                            onClicked: page.viewModel.removePackage(modelData)
                            contentItem: Item { implicitWidth: 24; implicitHeight: 24; Icon { anchors.centerIn: parent; width: 22; height: 22; name: "minusCircle"; color: page.Material.color(Material.Red) } }
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "splitEmptyApps"
                visible: page.packageList.length === 0
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 360)
                spacing: 8
                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 52
                    implicitHeight: 52
                    name: "apps"
                    color: page.tint(page.Material.hintTextColor, 0.45)
                    strokeWidth: 1.5
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: texts.miscEmptyListTitle
                    textFormat: Text.PlainText
                    font.weight: Font.Medium
                }
                Label {
                    objectName: "splitEmptyHint"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: page.viewModel.mode === "include"
                          ? texts.miscEmptyIncludeHint : texts.miscEmptyExcludeHint
                    textFormat: Text.PlainText
                    color: Theme.foregroundMuted
                }
            }
        }

        Button {
            objectName: "splitSelectAppsButton"
            Layout.fillWidth: true
            highlighted: true
            onClicked: {
                page.viewModel.openPicker()
                picker.open()
            }
            contentItem: Item {
                implicitHeight: 24
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Icon { name: "add"; color: Theme.textOnPrimary; width: 20; height: 20; anchors.verticalCenter: parent.verticalCenter }
                    Label {
                        text: texts.miscSelectApps
                        textFormat: Text.PlainText
                        color: Theme.textOnPrimary
                        font.weight: Font.Medium
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }

    component ModeCard: AbstractButton {
        id: card
        property string mode
        property string glyph
        property string title
        property string description
        readonly property bool current: page.viewModel.mode === mode

        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.preferredHeight: modeRow.cardHeight
        padding: 12
        onClicked: page.viewModel.setMode(mode)

        background: Rectangle {
            radius: 14
            color: card.current ? page.tint(page.Material.primary, 0.08) : "transparent"
            border.width: card.current ? 2 : 1
            border.color: card.current ? page.Material.primary : page.Material.dividerColor
        }
        contentItem: ColumnLayout {
            spacing: 6
            Icon {
                name: card.glyph
                color: card.current ? page.Material.primary : page.Material.foreground
                implicitWidth: 26
                implicitHeight: 26
            }
            Label {
                Layout.fillWidth: true
                text: card.title
                textFormat: Text.PlainText
                font.weight: Font.Medium
                color: card.current ? page.Material.primary : page.Material.foreground
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                text: card.description
                textFormat: Text.PlainText
                font.pixelSize: Theme.caption
                color: Theme.foregroundMuted
                wrapMode: Text.Wrap
            }
            Item { Layout.fillHeight: true }
        }
    }

    AppPickerSheet {
        id: picker
        viewModel: page.viewModel
    }

    ScreenOutlet {
        id: snackBar
        objectName: "splitSnackBar"
        channel: page.viewModel.screen
    }
}
