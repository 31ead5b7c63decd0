#pragma once

namespace dovrane::ui {

// Screen readers see the picture buttons as push buttons and the link
// labels as links, each under its caption, and can press them. Installed
// once, by the first such control made.
void installAccessibleControls();

} // namespace dovrane::ui
