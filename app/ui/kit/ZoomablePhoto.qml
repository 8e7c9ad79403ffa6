// A picture scaled by a fit mode ("fit": inside, never enlarged; "width",
// "height": fill that side; "auto": fill the short side of a picture whose
// shape differs from the view's by 1.3 or more, else as "fit") inside a
// ZoomableView, with a bar of fit buttons and a slider toggle. The owner
// keeps the mode: a fit button only asks through `fitChosen(mode)`, and the
// view shows the new mode when the owner sets `fit`. A picture that cannot
// be decoded shows `errorView` (EXIF orientation applied; the decode is
// bounded by Qt's image allocation limit).
//   ZoomablePhoto {
//       source: "file:///home/u/Shared/photo.jpg"
//       fit: viewer.fit
//       onFitChosen: mode => viewer.setFit(mode)
//       onMultiTouch: active => pager.pagingLocked = active
//       errorView: Component { Label { text: "No preview" } }
//   }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui

Item {
    id: root
    objectName: "zoomablePhoto"

    property url source
    property string fit: "fit"
    property Component errorView: null
    property bool showSlider: false
    readonly property bool failed: image.status === Image.Error
    // The picture's natural size (upright), once it has been decoded.
    property size natural: Qt.size(0, 0)
    // The picture's size at the latest layout, and whether it fits.
    readonly property var layout: natural.width > 0 && natural.height > 0
        ? PhotoFitLayout.layout(natural.width, natural.height, width, height, fit)
        : null
    readonly property bool measured: layout !== null && layout.valid

    signal fitChosen(string mode)
    signal multiTouch(bool active)
    signal tapped()

    ZoomableView {
        id: view
        anchors.fill: parent
        visible: !root.failed
        constrained: !root.measured || root.layout.fits
        contentWidth: root.measured ? root.layout.width : root.width
        contentHeight: root.measured ? root.layout.height : root.height
        showSlider: root.showSlider
        overlay: fitBar
        onMultiTouch: active => root.multiTouch(active)
        onTapped: root.tapped()

        Image {
            id: image
            objectName: "photoImage"
            source: root.source
            asynchronous: true
            autoTransform: true
            smooth: true
            mipmap: true
            // A fitting picture is centred; a larger one starts at the
            // top left and pans.
            x: root.measured && root.layout.fits ? Math.round((root.width - width) / 2) : 0
            y: root.measured && root.layout.fits ? Math.round((root.height - height) / 2) : 0
            width: root.measured ? root.layout.width : root.width
            height: root.measured ? root.layout.height : root.height
            fillMode: root.measured ? Image.Stretch : Image.PreserveAspectFit
            onStatusChanged: {
                if (status === Image.Ready && (implicitWidth !== root.natural.width || implicitHeight !== root.natural.height))
                    root.natural = Qt.size(implicitWidth, implicitHeight)
            }
        }
    }

    onSourceChanged: natural = Qt.size(0, 0)

    // A new size or mode lays the picture out anew: a zoom made on the old
    // layout would point at the wrong part.
    onLayoutChanged: view.controller.reset()

    Loader {
        objectName: "photoError"
        anchors.fill: parent
        active: root.failed && root.errorView !== null
        sourceComponent: root.errorView
    }

    component FitButton: ToolButton {
        id: button
        property string iconName
        property bool lit: false
        property string tip
        implicitWidth: 40
        implicitHeight: 40
        focusPolicy: Qt.NoFocus
        ToolTip.visible: hovered
        ToolTip.text: tip
        ToolTip.delay: 500
        Accessible.name: tip
        contentItem: Item {
            implicitWidth: 22
            implicitHeight: 22
            Icon {
                anchors.fill: parent
                name: button.iconName
                color: button.lit ? Theme.viewerLit : Theme.viewerDimForeground
            }
        }
    }

    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    Component {
        id: fitBar

        Rectangle {
            id: bar
            objectName: "fitBar"
            readonly property string mode: root.fit
            readonly property bool sliderShown: root.showSlider
            function choose(mode) { root.fitChosen(mode) }
            function toggleSlider() { root.showSlider = !root.showSlider }
            implicitWidth: buttons.implicitWidth + 2 * Theme.spacingS
            implicitHeight: buttons.implicitHeight + Theme.spacingXs
            radius: height / 2
            color: Theme.viewerStrip

            Row {
                id: buttons
                anchors.centerIn: parent

                FitButton {
                    objectName: "fitButtonFit"
                    iconName: "fitScreen"
                    tip: "Уместить всё"
                    lit: bar.mode === "fit"
                    onClicked: bar.choose("fit")
                }
                FitButton {
                    objectName: "fitButtonWidth"
                    iconName: "fitWidth"
                    tip: "По ширине"
                    lit: bar.mode === "width"
                    onClicked: bar.choose("width")
                }
                FitButton {
                    objectName: "fitButtonHeight"
                    iconName: "fitHeight"
                    tip: "По высоте"
                    lit: bar.mode === "height"
                    onClicked: bar.choose("height")
                }
                FitButton {
                    objectName: "fitButtonSlider"
                    iconName: "zoomIn"
                    tip: "Ползунок увеличения"
                    lit: bar.sliderShown
                    onClicked: bar.toggleSlider()
                }
            }
        }
    }
}
