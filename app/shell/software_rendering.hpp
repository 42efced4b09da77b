#pragma once
// A window that renders its page in software (hardware acceleration policy NEVER: the
// product, and the test build when asked) leaves out of its process what only GL
// presentation needs: GDK's GL probes and the engine's DMA-BUF renderer.

namespace qv::shell {

// Before gtk_init: the environment of this process and of the engine's processes it
// starts. A value the user set is kept.
void leave_out_gl_presentation();

// Whether the test build's arguments ask for the product's software rendering.
bool asked_for_software_rendering(int argc, char** argv);

}  // namespace qv::shell
