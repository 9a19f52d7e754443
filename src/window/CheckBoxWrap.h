#pragma once

#include <QCheckBox>

// A check box whose box is two lines high gets a caption that wraps; it stays a plain QCheckBox
// otherwise (its text(), clicked and toggled as ever). Such a box carries the property
// "wordWrap" = true.
namespace CheckBoxWrap {
inline constexpr int kTextFlags = int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextWordWrap;
void Apply(QCheckBox* box);
} // namespace CheckBoxWrap
