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

    Background {
        id: background
        anchors.fill: parent
        overlay: adLayer
    }

    IndexCanvas {
        id: indexCanvas
        anchors.fill: parent
        bannerReserve: adLayer.bannerReserve
        HomeRegisterButtons { Layout.fillWidth: true }
    }

    RegisterScreens {
        anchors.fill: parent
        z: 3
    }

    TextPanel {
        objectName: "PrivacyPanel"
        anchors.fill: parent
        z: 5
        text: Chrome.texts.privacyText
        onBack: privacyScript.OnBackBtnClicked()
        PrivacyScript { id: privacyScript }
    }

    TextPanel {
        objectName: "TermsPanel"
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
