// Builds what it shows anew each time the error reporter heals the interface
// (its `uiGeneration` changes), dropping all state below it. When the content
// cannot be built it shows nothing and asks the reporter for a heal
// (`placeholderFor`): at most three per ten minutes, 200, 400 and 600 ms
// after the failure. The root view puts it around everything it routes:
//   UiSelfHealScope { anchors.fill: parent; reporter: errorReporter; sourceComponent: shell }
import QtQuick

Item {
    id: root
    objectName: "uiSelfHealScope"

    // The ErrorReporter (C++); without one nothing heals.
    property var reporter: null
    property Component sourceComponent
    property url source
    readonly property int generation: reporter ? reporter.uiGeneration : 0
    readonly property var item: loader.item

    function load() {
        if (String(root.source).length > 0)
            loader.source = root.source
        else
            loader.sourceComponent = root.sourceComponent
    }

    onGenerationChanged: {
        loader.active = false
        loader.active = true
    }
    onSourceChanged: load()
    onSourceComponentChanged: load()
    Component.onCompleted: load()

    Loader {
        id: loader
        objectName: "selfHealLoader"
        anchors.fill: parent
        onStatusChanged: {
            if (status === Loader.Error && root.reporter)
                root.reporter.placeholderFor(String(root.source))
        }
    }
}
