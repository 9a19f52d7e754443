/*
 * Keeps a reference to the main form and gives every handler an empty body, so a signal bound to
 * one of them changes nothing. The form has to outlive this object, since no copy or ownership is
 * taken.
 */
#include "app/Navigation.h"

#include "app/DevReader.h"

// Placeholder until the sidebar rules are built.
Navigation::Navigation(TMainForm& form) : form_(form) {}
// The bool stays unnamed because the body doesn't read it.
void Navigation::dxWinXPBar1CollapsedChange(bool) {}
void Navigation::JvXPBar2CollapsedChange(bool) {}
void Navigation::dxWinXPBar3CollapsedChange(bool) {}
void Navigation::dxWinXPBar1Items0Click() {}
void Navigation::dxWinXPBar1Items2Click() {}
void Navigation::dxWinXPBar1Items3Click() {}
void Navigation::JvXPBar2Items0Click() {}
void Navigation::JvXPBar2Items1Click() {}
void Navigation::JvXPBar2Items2Click() {}
void Navigation::JvXPBar2Items3Click() {}
void Navigation::dxWinXPBar3Items0Click() {}
void Navigation::dxWinXPBar3Items1Click() {}
void Navigation::dxWinXPBar3Items2Click() {}
void Navigation::JvTrayIcon1DblClick() {}
void Navigation::N5Click() {}
void Navigation::Image3DblClick() {}
void Navigation::Image8DblClick() {}
void Navigation::Image2DblClick() {}
void Navigation::N1Click() {}
void Navigation::N2Click() {}
void Navigation::N3Click() {}
void Navigation::N4Click() {}
