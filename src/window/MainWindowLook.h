#pragma once

class TMainForm;

// The main window's look: size, font, icon, the sidebar's colours and header icons, and the
// pictures drawn at the screen's pixel ratio.
namespace MainWindowLook {
void Apply(TMainForm& form);
// Draws the pictures again (after a change of the screen's pixel ratio).
void DrawPictures(TMainForm& form);
} // namespace MainWindowLook
