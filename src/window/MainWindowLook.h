#pragma once

#include <QFont>
#include <QPalette>

class TMainForm;
namespace Ui {
class TMainPages;
}

// The main window's look: size, font, icon, the sidebar's colours and header icons, and the
// pictures drawn at the screen's pixel ratio.
namespace MainWindowLook {
// The font of the three windows: a sans serif whose lines are 13 pixels high, as the original's
// "MS Sans Serif" 8 pt; a pixel size, so it keeps its size whatever the screen's resolution.
QFont WindowFont();
void Apply(TMainForm& form);
// The pages lie on fixed light grounds: they keep this light palette of their own whatever the
// desktop's theme, so that their texts stay dark on them (at least 4.5:1).
QPalette PagePalette();
// The look of the pages, when they are built.
void ApplyToPages(Ui::TMainPages& pages);
// Draws the pictures again (after a change of the screen's pixel ratio).
void DrawPictures(TMainForm& form);
} // namespace MainWindowLook
