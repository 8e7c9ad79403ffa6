// One page of the remote gallery by the item's kind: a video player, an
// HTML page, a text, an SVG drawing or a picture, each loaded from the
// proxy's local address (or the remote one). A text or page is fetched only
// while its page exists; the pager builds pages as they come into view.
//   ViewerPager { page: Component { WebDavMediaPage { viewModel: vm } } }
import QtQuick
import QtQuick.Controls
import Quillon.Ui
import Quillon.FileViewer
import Quillon.WebDavClient

// Qt 6.4's qmllint does not see this file's ids inside the page components.
// qmllint disable unqualified
Item {
    id: root

    required property string modelData
    required property int index
    required property WebDavMediaViewerModel viewModel

    readonly property string href: modelData
    readonly property string kind: viewModel.kindOf(modelData)
    readonly property string name: viewModel.pager.nameAt(index)
    readonly property string url: viewModel.urlOf(modelData)
    readonly property bool current: ListView.isCurrentItem
    // The page the pager stands on, lined up with the view: the list also
    // builds pages that only touch its edge, and lays pages out afresh while
    // the window takes its size; none of those is shown.
    readonly property var view: ListView.view
    readonly property bool inView: view !== null && width > 0 && Math.abs(x - view.contentX) < 1
                                   && index === viewModel.pager.index
    // Set once the page has stood in view for a turn of the event loop: a
    // text, page or drawing is fetched only then, never ahead.
    property bool shown: false

    objectName: "webDavPage-" + kind
    width: ListView.view ? ListView.view.width : 0
    height: ListView.view ? ListView.view.height : 0

    function lockPaging(active) { root.viewModel.pagingLocked = active }

    MouseArea {
        anchors.fill: parent
        onClicked: root.viewModel.pager.toggleArrows()
    }

    Timer {
        interval: 0
        running: root.inView && !root.shown
        onTriggered: root.shown = root.inView
    }

    Loader {
        objectName: "webDavPageBody"
        anchors.fill: parent
        active: root.shown
        sourceComponent: {
            switch (root.kind) {
            case "video": return videoPage
            case "html": return htmlPage
            case "text": return textPage
            case "svg": return svgPage
            default: return imagePage
            }
        }
    }

    Component {
        id: videoPage
        Loader {
            objectName: "videoPlayer"
            Component.onCompleted: setSource("qrc:/Quillon/FileViewer/VideoPlayerPage.qml",
                                             { url: root.url, headers: root.viewModel.headerLines(),
                                               playing: Qt.binding(() => root.current) })
        }
    }

    Component {
        id: htmlPage
        Item {
            WebDavRemoteText {
                id: remoteHtml
                url: root.url
                html: true
                name: root.name
                viewer: root.viewModel
                onChanged: {
                    if (loading) return
                    if (httpStatus === 0 && errorText.length === 0) doc.show(text)
                    else doc.fail()
                }
            }
            HtmlDocView {
                anchors.fill: parent
                document: HtmlDocument { id: doc }
            }
            Label {
                objectName: "htmlHttpStatus"
                visible: remoteHtml.httpStatus !== 0
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: Theme.spacingL
                text: Texts.wcHttpStatus(remoteHtml.httpStatus)
                color: Theme.viewerDimForeground
            }
        }
    }

    Component {
        id: textPage
        Item {
            WebDavRemoteText {
                id: remote
                url: root.url
                name: root.name
                viewer: root.viewModel
            }
            BusyIndicator {
                objectName: "textLoading"
                anchors.centerIn: parent
                running: remote.loading
                visible: remote.loading
            }
            TextFileBody {
                objectName: "remoteTextBody-" + root.index
                anchors.fill: parent
                visible: !remote.loading
                name: root.name
                text: remote.httpStatus !== 0 ? Texts.wcLoadFailedHttp(remote.httpStatus)
                    : remote.errorText.length > 0 ? Texts.wcLoadFailed(remote.errorText)
                    : remote.text
            }
        }
    }

    Component {
        id: svgPage
        ZoomableView {
            objectName: "svgView"
            onMultiTouch: active => root.lockPaging(active)
            onTapped: root.viewModel.pager.toggleArrows()
            Image {
                objectName: "svgImage"
                anchors.fill: parent
                source: root.url
                sourceSize.width: width
                sourceSize.height: height
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }
        }
    }

    Component {
        id: imagePage
        ZoomablePhoto {
            source: root.url
            fit: root.viewModel.fit
            onFitChosen: mode => root.viewModel.setFit(mode)
            onMultiTouch: active => root.lockPaging(active)
            onTapped: root.viewModel.pager.toggleArrows()
        }
    }
}
