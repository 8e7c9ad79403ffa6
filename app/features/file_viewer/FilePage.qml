// One page of the file viewer, by the file's kind (FileViewerModel.kindOf):
// an SVG drawing or a picture in a zoom view, an HTML or saved page, text,
// a PDF, a play page for video and audio, an archive's listing, or text
// unless the content is binary. What cannot be shown offers "Open". It is
// the ViewerPager's delegate.
//   ViewerPager { page: Component { FilePage { viewModel: vm } } }
import QtQuick
import Quillon.Ui
import Quillon.FileViewer

// Qt 6.4's qmllint does not see this file's ids inside the page components.
// qmllint disable unqualified
Item {
    id: root

    required property string modelData
    required property int index
    required property FileViewerModel viewModel

    readonly property string path: modelData
    readonly property string kind: viewModel.kindOf(modelData)
    readonly property string name: viewModel.pager.nameAt(index)
    readonly property bool current: ListView.isCurrentItem
    // The players and the archive listing are pages of their own; where
    // one is missing the page offers "Open".
    readonly property url videoPage: Qt.resolvedUrl("VideoPlayerPage.qml")
    readonly property url audioSheet: Qt.resolvedUrl("AudioPlayerSheet.qml")
    readonly property url archivePage: Qt.resolvedUrl("ArchiveBrowserScreen.qml")
    property bool videoStarted: false

    objectName: "filePage-" + kind
    width: ListView.view ? ListView.view.width : 0
    height: ListView.view ? ListView.view.height : 0

    function lockPaging(active) { root.viewModel.pagingLocked = active }

    function showAudio() {
        const component = Qt.createComponent(root.audioSheet)
        if (component.status !== Component.Ready) return
        const sheet = component.createObject(root, { url: String(root.viewModel.fileUrl(root.path)), headers: [] })
        if (sheet === null) return
        if (sheet.closed !== undefined) sheet.closed.connect(() => sheet.destroy())
        if (sheet.open !== undefined) sheet.open()
    }

    // A tap on what does not take it itself (a picture, the black around
    // it) shows or hides the pager's arrows.
    MouseArea {
        anchors.fill: parent
        onClicked: root.viewModel.pager.toggleArrows()
    }

    Loader {
        id: body
        objectName: "filePageBody"
        anchors.fill: parent
        sourceComponent: {
            switch (root.kind) {
            case "svg": return svgPage
            case "image": return imagePage
            case "html": return htmlPage
            case "text": return textPage
            case "pdf": return pdfPage
            case "video": return root.viewModel.componentAvailable(root.videoPage) ? videoPage : noPreview
            case "audio": return root.viewModel.componentAvailable(root.audioSheet) ? audioPage : noPreview
            case "archive": return root.viewModel.componentAvailable(root.archivePage) ? archivePage : noPreview
            default: return autoPage
            }
        }
    }

    Component {
        id: noPreview
        NoPreviewPage {
            name: root.name
            onOpenRequested: root.viewModel.open(root.path)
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
                source: root.viewModel.fileUrl(root.path)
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
            source: root.viewModel.fileUrl(root.path)
            fit: root.viewModel.fit
            errorView: noPreview
            onFitChosen: mode => root.viewModel.setFit(mode)
            onMultiTouch: active => root.lockPaging(active)
            onTapped: root.viewModel.pager.toggleArrows()
        }
    }

    Component {
        id: htmlPage
        HtmlDocView {
            document: HtmlDocument { path: root.path }
        }
    }

    Component {
        id: textPage
        TextFileView {
            path: root.path
            linkOpener: root.viewModel.linkOpener
        }
    }

    Component {
        id: pdfPage
        PdfPage { path: root.path }
    }

    Component {
        id: autoPage
        AutoTextView {
            path: root.path
            fallback: noPreview
            linkOpener: root.viewModel.linkOpener
        }
    }

    Component {
        id: videoPage
        Item {
            PlayPage {
                anchors.fill: parent
                visible: !root.videoStarted
                name: root.name
                iconName: "playCircle"
                onPlayRequested: root.videoStarted = true
            }
            Loader {
                objectName: "videoPlayer"
                anchors.fill: parent
                active: root.videoStarted
                Component.onCompleted: setSource(root.videoPage, { url: String(root.viewModel.fileUrl(root.path)),
                                                                   headers: [], playing: Qt.binding(() => root.current) })
            }
        }
    }

    Component {
        id: audioPage
        PlayPage {
            name: root.name
            iconName: "musicNote"
            onPlayRequested: root.showAudio()
        }
    }

    Component {
        id: archivePage
        Loader {
            objectName: "archiveBrowser"
            Component.onCompleted: setSource(root.archivePage,
                                                  { path: root.path, fileOpener: root.viewModel.fileOpener, embedded: true })
        }
    }
}
