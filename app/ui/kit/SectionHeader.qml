// The title of a section of a list or a page: small, bold, in the primary
// colour (or `tint`), with room above it to set the section apart.
//   SectionHeader { text: Texts.settingsSectionApp }
//   SectionHeader { text: Texts.routingRuException; tint: Theme.domesticText; first: true }
import QtQuick
import QtQuick.Controls

Label {
    id: header
    objectName: "sectionHeader"

    property color tint: Theme.primaryText
    // The first section of a page needs less room above it.
    property bool first: false

    width: parent ? parent.width : implicitWidth
    leftPadding: Theme.spacingL
    rightPadding: Theme.spacingL
    topPadding: first ? Theme.spacingS : Theme.spacingXl
    bottomPadding: Theme.spacingXs
    font.weight: Font.Bold
    font.pixelSize: Theme.bodySmall + 1
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    color: tint
}
