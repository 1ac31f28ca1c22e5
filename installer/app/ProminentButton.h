// The prominent button style: filled with the accent colour, its title in
// the colour the palette sets on the accent, as the platform's default
// button is drawn.
#pragma once

class QPushButton;

// Gives the button the accent fill, shaded (darker under light text,
// lighter under dark text) until its title reads at text contrast on every
// pixel the style fills behind it, hovered or not. Styles shade a button's
// fill (Fusion lightens and pales it), so the fill is tried as the style
// draws it. Call again when the palette changes.
void makeProminent(QPushButton* button);
