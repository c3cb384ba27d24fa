import QtQuick
import Orvan

// A section's caption in the panel: small, muted capitals, set wide.
Text {
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontMicro
    font.weight: Font.Medium
    font.capitalization: Font.AllUppercase
    font.letterSpacing: 1
    color: Theme.textMuted
}
