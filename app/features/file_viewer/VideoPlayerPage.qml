// A bare video surface for one page of a gallery: it plays `url` with the
// `headers` lines ("Name: value"; credentials reach only the address's own
// origin, MediaPlayer) and plays only while `playing` (its page is the
// current one).
//   VideoPlayerPage { url: address; headers: ["Authorization: Basic ..."]; playing: ListView.isCurrentItem }
import QtQuick
import Quillon.FileViewer

Rectangle {
    id: root
    objectName: "videoPlayerPage"

    property string url
    property var headers: []
    property bool playing: false
    readonly property MediaPlayer player: video.player

    color: "black"

    MpvVideoItem {
        id: video
        objectName: "videoSurface"
        anchors.fill: parent
    }

    property bool _opened: false
    function _open() {
        if (url.length === 0) return
        video.player.openSource(url, headers, playing)
        _opened = true
    }
    Component.onCompleted: _open()
    onUrlChanged: if (_opened) _open()
    onPlayingChanged: {
        if (!_opened) return
        if (playing) video.player.play()
        else video.player.pause()
    }
}
