#pragma once

namespace horavist {

// The windows' pictures and sound live in a static library: their resources
// must be registered once before the first window is made.
void initWindowsResources();

} // namespace horavist
