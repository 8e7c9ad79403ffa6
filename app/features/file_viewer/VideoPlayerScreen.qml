// The full-window video player: the title in a black app bar and the video
// (a local path or an http(s) address in `source`) fitted inside the black
// page, playing at once, with the play/pause button, the seek slider and the
// times under it. A source that cannot be played leaves the surface black.
// Back and Escape ask to close (`closeRequested`).
//   VideoPlayerScreen { source: "/home/u/Shared/clip.mp4"; title: "clip.mp4"
//                       onCloseRequested: pager.closeVideo() }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.FileViewer

Page {
    id: root
    objectName: "videoPlayerScreen"

    // `title` is the page's own: the name in the app bar.
    property string source
    property var headers: []
    readonly property MediaPlayer player: video.player

    signal closeRequested()

    focus: true
    Keys.onEscapePressed: root.closeRequested()
    Keys.onBackPressed: root.closeRequested()
    Keys.onSpacePressed: video.player.togglePlay()
    Material.theme: Material.Dark

    background: Rectangle { color: "black" }

    header: AppBar {
        objectName: "videoAppBar"
        title: root.title
        titleObjectName: "videoTitle"
        backObjectName: "videoBack"
        canGoBack: true
        reserveAccountButton: false
        foreground: "white"
        titleSize: Theme.body
        background: Rectangle { color: "black" }
        onBack: root.closeRequested()
    }

    MpvVideoItem {
        id: video
        objectName: "videoSurface"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: controls.top
    }

    // The controls under the picture. Times are whole milliseconds (qint64),
    // which Qt 6.4's qmllint does not know as a number.
    // qmllint disable type
    ColumnLayout {
        id: controls
        objectName: "videoControls"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spacingS
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            RoundButton {
                objectName: "videoPlayPause"
                flat: true
                contentItem: Icon { name: video.player.playing ? "pause" : "play"; color: "white" }
                onClicked: video.player.togglePlay()
            }
            Slider {
                objectName: "videoSeek"
                Layout.fillWidth: true
                from: 0
                to: Math.max(1, video.player.duration)
                value: Math.min(Math.max(0, video.player.position), to)
                onMoved: video.player.seek(Math.round(value))
            }
            Label {
                objectName: "videoTimes"
                text: FileViewText.fmtPlayTime(video.player.position) + " / "
                      + FileViewText.fmtPlayTime(video.player.duration)
                color: "white"
                font.pixelSize: Theme.caption
            }
        }
    }

    Component.onCompleted: if (source.length > 0) video.player.openSource(source, headers, true)
}
