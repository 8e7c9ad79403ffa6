// The server form over a ServerFormModel: the kind selector (WireGuard or
// VLESS; locked when editing; a server of another protocol shows its own
// name), name, address and port, the layout's own fields and the submit
// button, which has the initial focus. Key fields are masked.
//   ServerForm { form: viewModel.form; submitLabel: Texts.premiumSave }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

Flickable {
    id: root
    objectName: "serverForm"

    property var form: null
    property string submitLabel
    readonly property string layout: form ? form.layout : "wireguard"
    readonly property var initial: form ? form.fields : ({})

    contentHeight: column.implicitHeight + 32
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { }

    component FieldLabel: Label {
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        color: Theme.foregroundMuted
        Layout.topMargin: 4
    }
    // A text field that writes each change into the form.
    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    component FormField: TextField {
        property string field
        Layout.fillWidth: true
        text: root.initial[field] !== undefined ? root.initial[field] : ""
        onTextEdited: if (root.form) root.form.setField(field, text)
        selectByMouse: true
    }
    // qmllint enable unqualified
    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    component Choice: ComboBox {
        property string field
        Layout.fillWidth: true
        // A stored value outside the choices is shown and kept until another
        // entry is picked.
        displayText: root.form ? root.form.fields[field] : ""
        onActivated: index => { if (root.form) root.form.setField(field, textAt(index)) }
    }
    // qmllint enable unqualified

    ColumnLayout {
        id: column
        // A form's width on wide windows, centred.
        width: Math.min(root.width - 2 * Theme.spacingL, Theme.formWidth + 120)
        x: Math.round((root.width - width) / 2)
        y: Theme.spacingL
        spacing: 4

        RowLayout {
            objectName: "kindSelector"
            Layout.fillWidth: true
            spacing: 0
            visible: root.layout !== "other"
            Repeater {
                model: [{ "value": "wireguard", "label": "WireGuard" }, { "value": "vless", "label": "VLESS" }]
                // Qt 6.4's qmllint does not see this file's ids inside a nested component.
                // qmllint disable unqualified
                delegate: Button {
                    id: entry
                    required property var modelData
                    objectName: "kind_" + entry.modelData.value
                    Layout.fillWidth: true
                    text: entry.modelData.label
                    checkable: true
                    checked: root.layout === entry.modelData.value
                    enabled: root.form !== null && !root.form.kindLocked
                    // One segmented control: both halves alike, the chosen
                    // one tinted.
                    flat: !checked
                    Material.elevation: 0
                    Material.background: checked ? Theme.secondaryContainer : "transparent"
                    Material.foreground: checked ? Theme.secondaryContainerText : Theme.foreground
                    onClicked: root.form.layout = entry.modelData.value
                }
                // qmllint enable unqualified
            }
        }
        Button {
            objectName: "kind_other"
            visible: root.layout === "other"
            Layout.fillWidth: true
            text: root.form ? root.form.kindLabel : ""
            enabled: false
            highlighted: true
        }

        FieldLabel { text: Texts.wcName }
        FormField { objectName: "field_name"; field: "name" }
        FieldLabel { text: root.layout === "wireguard" ? Texts.serversFieldEndpointHost : Texts.wcAddress }
        FormField { objectName: "field_host"; field: "host" }
        FieldLabel { text: Texts.serversFieldPort }
        FormField { objectName: "field_port"; field: "port"; inputMethodHints: Qt.ImhDigitsOnly }

        ColumnLayout {
            objectName: "wireGuardFields"
            visible: root.layout === "wireguard"
            Layout.fillWidth: true
            spacing: 4
            FieldLabel { text: Texts.serversFieldPrivateKey }
            FormField { objectName: "field_wgPrivate"; field: "wgPrivate"; echoMode: TextInput.Password; passwordCharacter: "•" }
            FieldLabel { text: Texts.serversFieldPeerPublicKey }
            FormField { objectName: "field_wgPeerPub"; field: "wgPeerPub" }
            FieldLabel { text: Texts.serversFieldWgAddress }
            FormField { objectName: "field_wgAddress"; field: "wgAddress" }
            FieldLabel { text: Texts.serversFieldDns }
            FormField { objectName: "field_wgDns"; field: "wgDns" }
            FieldLabel { text: Texts.serversFieldPsk }
            FormField { objectName: "field_wgPsk"; field: "wgPsk"; echoMode: TextInput.Password; passwordCharacter: "•" }
        }

        // The VLESS labels are the protocol's own words, not translated.
        ColumnLayout {
            objectName: "vlessFields"
            visible: root.layout === "vless"
            Layout.fillWidth: true
            spacing: 4
            FieldLabel { text: "UUID" }
            FormField { objectName: "field_vUuid"; field: "vUuid" }
            FieldLabel { text: "Flow" }
            FormField { objectName: "field_vFlow"; field: "vFlow" }
            FieldLabel { text: "Network" }
            Choice { objectName: "field_vNetwork"; field: "vNetwork"; model: ["tcp", "ws", "grpc"] }
            FieldLabel { text: "Security" }
            Choice { objectName: "field_vSecurity"; field: "vSecurity"; model: ["none", "tls", "reality"] }
            FieldLabel { text: "SNI" }
            FormField { objectName: "field_vSni"; field: "vSni" }
            ColumnLayout {
                objectName: "realityFields"
                visible: root.form !== null && root.form.fields.vSecurity === "reality"
                Layout.fillWidth: true
                spacing: 4
                FieldLabel { text: "PublicKey (reality)" }
                FormField { objectName: "field_vPbk"; field: "vPbk" }
                FieldLabel { text: "ShortId" }
                FormField { objectName: "field_vSid"; field: "vSid" }
            }
        }

        Button {
            id: submit
            objectName: "formSubmit"
            Layout.fillWidth: true
            Layout.topMargin: 12
            text: root.submitLabel
            highlighted: true
            focus: true
            onClicked: if (root.form) root.form.save()
            Component.onCompleted: forceActiveFocus()
        }
    }
}
