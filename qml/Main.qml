import QtQuick
import QtQuick.Window
import QtQuick.Layouts
import Parvellan
import "legal.js" as Legal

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
        HomeRegisterButtons { Layout.fillWidth: true; chinese: indexCanvas.chinese }
    }

    RegisterScreens {
        anchors.fill: parent
        z: 3
        chinese: indexCanvas.chinese
    }

    TextPanel {
        objectName: "PrivacyPanel"
        anchors.fill: parent
        z: 5
        chinese: indexCanvas.chinese
        title: chinese ? "私隱政策" : "Privacy statement"
        body: chinese ? Legal.privacyZh : Legal.privacyEn
        onBack: privacyScript.OnBackBtnClicked()
        PrivacyScript { id: privacyScript }
    }

    TextPanel {
        objectName: "TermsPanel"
        anchors.fill: parent
        z: 5
        chinese: indexCanvas.chinese
        title: chinese ? "使用條款" : "Terms of use"
        body: chinese ? Legal.termsZh : Legal.termsEn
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
