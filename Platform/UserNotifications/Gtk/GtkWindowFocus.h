#pragma once

namespace vek {

// Whether one of the application's windows is shown and has the focus: the
// application is then "in front", and arriving notifications go through the
// page's will-present. Main queue.
[[nodiscard]] bool gtkApplicationIsInFront();

}  // namespace vek
