// The settings screen's VPN section: kill switch, auto-connect, boot VPN,
// the routing and split-tunnel screens, the quick routing controls, the
// Russian domains, ad blocking (the page's sheet, `adBlockRequested`), the
// servers and the repair.
//   SettingsVpnSection { viewModel: page.viewModel; adBlockLabel: ...; onMessage: text => snackBar.show(text) }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.Settings
import Quillon.Routing

Column {
    id: root

    required property SettingsViewModel viewModel
    // The chosen ad-blocking mode's label.
    property string adBlockLabel

    signal adBlockRequested()
    // A message of the routing controls for the page's snack bar.
    signal message(string text)

    SectionHeader { objectName: "sectionVpn"; text: Texts.sectionVpn }
    // Stored and shown; nothing enforces it on this platform yet, and
    // the row says so.
    SettingsSwitchRow { objectName: "killSwitchRow"; title: "Kill switch"
        subtitle: Texts.killSwitchDesc + "\n" + Texts.killSwitchNoEffect
        setting: root.viewModel.switchNamed("killSwitch") }
    SettingsSwitchRow { objectName: "autoConnectRow"; title: Texts.autoConnect; subtitle: Texts.autoConnectDesc
        setting: root.viewModel.switchNamed("autoConnect") }
    SettingsSwitchRow { objectName: "bootVpnRow"; title: Texts.bootVpn
        subtitle: root.viewModel.bootVpnFailed ? Texts.bootVpnFailed : Texts.bootVpnDesc
        enabled: root.viewModel.bootVpnUsable
        setting: root.viewModel.switchNamed("bootVpn") }
    SettingsDivider { }
    SettingsRow { objectName: "routesRow"; title: Texts.routes; subtitle: Texts.routesDesc; chevron: true
        onClicked: Navigator.push("/routing") }
    SettingsRow { objectName: "splitRow"; title: Texts.split; subtitle: Texts.splitDesc; chevron: true
        onClicked: Navigator.push("/split-tunneling") }
    SettingsDivider { }
    // Where traffic goes, centred and no wider than on quick settings.
    Item {
        width: root.width
        height: routingControls.implicitHeight + 24
        RoutingQuickControls {
            id: routingControls
            objectName: "quickRoutingControls"
            width: Math.min(parent.width - 32, 640)
            x: (parent.width - width) / 2
            y: 12
            model: root.viewModel.routingControls
            onMessage: text => root.message(text)
        }
    }
    SettingsDivider { }
    SettingsSwitchRow { objectName: "ruWideDomainsRow"; title: Texts.ruWideDomains; subtitle: Texts.ruWideDomainsDesc
        setting: root.viewModel.switchNamed("ruWideDomains") }
    SettingsRow { objectName: "adBlockRow"; title: Texts.adBlock
        subtitle: root.adBlockLabel; chevron: true
        onClicked: root.adBlockRequested() }
    SettingsRow { objectName: "serversRow"; title: Texts.serversTitle; subtitle: Texts.serversDesc; chevron: true
        onClicked: Navigator.push("/servers") }
    SettingsRow {
        objectName: "repairRow"
        title: Texts.repairTitle
        subtitle: Texts.repairDesc
        enabled: !root.viewModel.repairBusy
        onClicked: root.viewModel.repair()
        Item {
            width: 24; height: 24
            BusyIndicator { anchors.fill: parent; visible: root.viewModel.repairBusy; running: visible }
            Icon { anchors.fill: parent; visible: !(root.viewModel.repairBusy); name: "refresh"; color: root.Material.primary }
        }
    }
}
