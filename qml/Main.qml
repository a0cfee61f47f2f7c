import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import Parvellan

// The whole application: the background object, the home screen and its text panels.
Window {
    id: root
    width: 390
    height: 844
    minimumWidth: 320
    minimumHeight: 480
    visible: true
    title: "Parvellan"
    color: Theme.paper

    // The back key and Escape close whatever is on top.
    BackKey {}

    // What each layer leaves reachable: a full-screen ad covers everything, a text panel
    // the home screen beneath it.
    readonly property bool textPanelOpen: privacyPanel.visible || termsPanel.visible

    Background {
        id: background
        anchors.fill: parent
        overlay: adLayer
    }

    IndexCanvas {
        id: indexCanvas
        anchors.fill: parent
        bannerReserve: adLayer.bannerReserve
        covered: adLayer.covered || root.textPanelOpen
        HomeRegisterButtons { Layout.fillWidth: true }
    }

    RegisterScreens {
        anchors.fill: parent
        z: 3
        covered: adLayer.covered
    }

    TextPanel {
        id: privacyPanel
        objectName: "PrivacyPanel"
        covered: adLayer.covered
        anchors.fill: parent
        z: 5
        text: Chrome.texts.privacyText
        onBack: privacyScript.OnBackBtnClicked()
        PrivacyScript { id: privacyScript }
    }

    TextPanel {
        id: termsPanel
        objectName: "TermsPanel"
        covered: adLayer.covered
        anchors.fill: parent
        z: 5
        text: Chrome.texts.termsText
        onBack: termsScript.OnBackBtnClicked()
        TermsScript { id: termsScript }
    }

    // Ads appear above every screen; the banner's strip is kept free by the reading.
    AdLayer {
        id: adLayer
        anchors.fill: parent
        z: 10
    }
}
