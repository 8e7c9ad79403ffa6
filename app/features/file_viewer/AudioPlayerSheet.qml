// The audio player as a bottom sheet: the track's name with a share button,
// then play/pause and a seek slider with the elapsed and total times; a
// spinner while the file opens, and "Could not open the file" when it
// cannot. The player exists only while the sheet is open.
//   AudioPlayerSheet { id: audio; url: "/home/u/Shared/voice.m4a"; onShareRequested: share.file(audio.url) }
//   ... audio.open()
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.FileViewer

BottomSheet {
    id: sheet
    objectName: "audioPlayerSheet"

    property string url
    property var headers: []
    property string name: {
        const cut = url.replace(/[?#].*$/, "")
        return decodeURIComponent(cut.substring(Math.max(cut.lastIndexOf("/"), cut.lastIndexOf("\\")) + 1))
    }
    // Made on opening, gone on closing: a close while the file still opens
    // lets the player go at once.
    property MediaPlayer player: null
    readonly property bool _ready: player !== null && player.ready
    readonly property bool _failed: player !== null && player.failed

    signal shareRequested(string url)

    function _fmt(ms) { return FileViewText.fmtPlayTime(ms) }

    Component {
        id: playerComponent
        MediaPlayer { }
    }
    onAboutToShow: {
        if (player !== null) return
        player = playerComponent.createObject(sheet)
        player.openSource(url, headers, true)
    }
    onClosed: {
        if (player === null) return
        player.destroy()
        player = null
    }

    ColumnLayout {
        width: parent ? parent.width : implicitWidth
        spacing: Theme.spacingM

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            spacing: Theme.spacingM
            Icon { name: "audioTrack"; color: Theme.primary; width: 24; height: 24 }
            Label {
                objectName: "audioName"
                Layout.fillWidth: true
                text: sheet.name
                font.pixelSize: Theme.title
                color: Theme.foreground
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            ToolButton {
                objectName: "audioShare"
                contentItem: Icon { name: "share"; color: Theme.foreground }
                ToolTip.visible: hovered
                ToolTip.text: Texts.fbShare
                onClicked: sheet.shareRequested(sheet.url)
            }
        }

        Label {
            objectName: "audioFailed"
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.fillWidth: true
            visible: sheet._failed
            text: Texts.wcDownloadFailed
            color: Theme.error
            wrapMode: Text.Wrap
        }

        // Times are whole milliseconds (qint64), which Qt 6.4's qmllint
        // does not know as a number.
        // qmllint disable type
        ColumnLayout {
            objectName: "audioControls"
            visible: sheet._ready && !sheet._failed
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                RoundButton {
                    objectName: "audioPlayPause"
                    implicitWidth: 56
                    implicitHeight: 56
                    highlighted: true
                    contentItem: Icon {
                        name: sheet.player !== null && sheet.player.playing ? "pause" : "play"
                        color: Theme.textOnPrimary
                        width: 34
                        height: 34
                    }
                    onClicked: sheet.player.togglePlay()
                }
                Slider {
                    id: seek
                    objectName: "audioSeek"
                    Layout.fillWidth: true
                    readonly property real duration: sheet.player !== null ? sheet.player.duration : 0
                    from: 0
                    to: duration < 1 ? 1 : duration
                    value: sheet.player !== null
                           ? Math.min(Math.max(0, Math.min(sheet.player.position, duration)), to) : 0
                    onMoved: sheet.player.seek(Math.round(value))
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "audioElapsed"
                    text: sheet._fmt(sheet.player !== null ? sheet.player.position : 0)
                    font.pixelSize: Theme.caption
                    color: Theme.foregroundMuted
                }
                Item { Layout.fillWidth: true }
                Label {
                    objectName: "audioTotal"
                    text: sheet._fmt(sheet.player !== null ? sheet.player.duration : 0)
                    font.pixelSize: Theme.caption
                    color: Theme.foregroundMuted
                }
            }
        }

        BusyIndicator {
            objectName: "audioLoading"
            Layout.alignment: Qt.AlignHCenter
            visible: !sheet._ready && !sheet._failed
            running: visible
        }

        Item { implicitHeight: 20 - Theme.spacingM }
    }
}
